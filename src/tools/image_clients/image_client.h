#pragma once
// The two image-to-image services a channel can be served by, behind one call: the photo and the
// prompt go out, the provider's request id and its picture (inline or as an address) come back.
#include <string>

#include "platform/http_client.h"
#include "platform/result.h"

namespace quvix::tools {

struct ImageRequest {
  std::string model;
  std::string prompt;
  std::string photo;       // the photo's bytes (JPEG or PNG)
  std::string photo_name;  // announced as the uploaded file's name
  int width = 0;
  int height = 0;
};

struct ImageAnswer {
  std::string request_id;
  std::string picture;      // the picture's bytes when the answer carried them
  std::string picture_url;  // else where to fetch them
};

struct ProviderAccess {
  std::string base;  // the endpoint's address as configured
  std::string key;
  int connect_timeout_s = platform::kDefaultConnectTimeoutS;
  int timeout_s = platform::kDefaultTimeoutS;
};

// Volcengine Ark: POST <base>/images/generations, the photo as a data URL, a URL answer asked for.
Result<ImageAnswer> SubmitArkImage(const ProviderAccess& access, const ImageRequest& request);
// OpenAI-compatible: POST <origin>/v1/images/edits as multipart, a Base64 answer.
Result<ImageAnswer> SubmitOpenAiImageEdit(const ProviderAccess& access, const ImageRequest& request);

// Sends the request (POST, the access's timeouts) and reads the answer as below.
Result<ImageAnswer> PostForImage(const ProviderAccess& access, platform::HttpRequest request);

// Both services answer alike: {"data": [{"url"} or {"b64_json"}]} on success, {"error":
// {"message"}} otherwise. A refusal, a server error or an answer without a picture is an error
// naming the HTTP status and the provider's message.
Result<ImageAnswer> ReadImageAnswer(const platform::HttpResponse& response);

// The picture behind a provider's address: transport errors and any status but 200 are errors.
Result<std::string> FetchPicture(const ProviderAccess& access, const std::string& url);

// "800x600" as both services write sizes.
std::string SizeText(int width, int height);

}  // namespace quvix::tools

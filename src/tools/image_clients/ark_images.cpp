// Volcengine Ark's image generation with a reference photo (image-to-image models).
#include <nlohmann/json.hpp>

#include "platform/base64.h"
#include "platform/image.h"
#include "tools/image_clients/image_client.h"

namespace quvix::tools {

namespace {

// Drops all the slashes at the end, so "base//" gives "base" and SubmitArkImage can append
// "/images/generations" without doubling the separator.
std::string WithoutTrailingSlash(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string DataUrl(const std::string& photo) {
  // Only PNG is told apart here: bytes of any other kind are announced as JPEG.
  const char* type = platform::PictureKindOf(photo) == platform::PictureKind::Png ? "image/png" : "image/jpeg";
  return std::string("data:") + type + ";base64," + platform::Base64Encode(photo);
}

}  // namespace

Result<ImageAnswer> SubmitArkImage(const ProviderAccess& access, const ImageRequest& request) {
  // Asking for "url" means a picture normally comes back as picture_url, which still has to be
  // fetched with FetchPicture.
  const nlohmann::ordered_json body = {
      {"model", request.model},          {"prompt", request.prompt},
      {"image", DataUrl(request.photo)}, {"size", SizeText(request.width, request.height)},
      {"response_format", "url"},        {"watermark", false}};
  platform::HttpRequest http;
  http.url = WithoutTrailingSlash(access.base) + "/images/generations";
  http.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + access.key}};
  // dump() throws on text that is not UTF-8, so model and prompt must be valid UTF-8; the photo is
  // already Base64 by now.
  http.body = body.dump();
  // The method and both timeouts are left unset above because PostForImage fills them in from
  // access.
  return PostForImage(access, std::move(http));
}

}  // namespace quvix::tools

// Uploading a photo into the ERP's album: a signed slot from the ERP, the file PUT to the album
// storage, and the ERP told about the new picture.
#include "tools/album_upload.h"

#include "platform/http_client.h"
#include "tools/erp_client.h"

namespace quvix::tools {

namespace {

// Puts a local file into the album in steps that hand values on through their caller. The body
// from getImageSign goes through DecodeSignResponse, which yields the fileId and sign that
// uplodImage takes, and verifyimage then reports a fileId to the ERP. The cookie goes only to the
// ERP calls, the sign only to the storage PUT. The steps returning HostStatus sort their failures:
// a request that got no response is Transient, an unreadable file or a non-zero ERP code is
// Refused.
constexpr const char* kAlbumBucket = "wxalbum";
using Headers = std::vector<std::pair<std::string, std::string>>;

platform::HttpRequest AlbumRequest(const command::AppSettings& settings, std::string method, std::string url,
                                   Headers headers = {}) {
  platform::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.connect_timeout_s = settings.http.connect_s;
  request.timeout_s = settings.http.total_s;
  return request;
}

Result<platform::HttpResponse> PostErpForm(const command::AppSettings& settings, std::string_view path,
                                           const std::vector<std::pair<std::string, std::string>>& fields,
                                           Headers headers) {
  // The body is form-encoded and needs this content type, so it is added here and callers pass
  // only their own headers.
  headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  platform::HttpRequest request =
      AlbumRequest(settings, "POST", settings.endpoints.erp + std::string(path), std::move(headers));
  request.body = platform::FormEncode(fields);
  return platform::Perform(request);
}

}  // namespace

Result<std::string> getImageSign(const command::AppSettings& settings, const std::string& cookie,
                                 std::string_view quote_id, const std::string& file_path) {
  auto response = PostErpForm(settings, "/cos/getSign.json",
                              {{"bucket", kAlbumBucket}, {"region", "ap-shanghai"}, {"fileName", file_path}},
                              {{"cookie", cookie},
                               {"Accept", "*/*"},
                               {"Referer", settings.endpoints.erp + "/web/temu/edit?id=" + std::string(quote_id)}});
  if (!response) return response.failure();
  return std::move(response->body);
}

Result<SignResponse> DecodeSignResponse(std::string_view body) {
  // With exceptions off, malformed JSON yields a discarded value, which is not an object, so it
  // takes the same error path as an array or a number.
  nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
  if (!reply.is_object()) return Fail("invalid sign reply: " + std::string(body.substr(0, 200)));
  // A non-zero code is passed on rather than turned into an error, so it is for the caller to look
  // at before using sign and fileId.
  return SignResponse{JsonInt(FieldIgnoreCase(reply, "code")), JsonText(FieldIgnoreCase(reply, "msg")),
                      JsonText(FieldIgnoreCase(reply, "sign")), JsonText(FieldIgnoreCase(reply, "fileId"))};
}

HostStatus uplodImage(const command::AppSettings& settings, const std::string& file_id, const std::string& sign,
                      std::string photo) {
  const std::string target = settings.endpoints.album_storage + file_id;
  auto preflight = platform::Perform(AlbumRequest(settings, "OPTIONS", target,
                                                  {{"Origin", settings.endpoints.erp},
                                                   {"Access-Control-Request-Method", "PUT"},
                                                   {"Access-Control-Request-Headers", "authorization,content-type"}}));
  if (!preflight) return Transient(preflight.error());
  if (preflight->status != 200)
    return ByStatus(preflight->status, "OPTIONS request failed with status code: " + std::to_string(preflight->status));

  platform::HttpRequest put = AlbumRequest(settings, "PUT", target, {{"Authorization", sign}});
  put.body = std::move(photo);
  auto stored = platform::Perform(put);
  if (!stored) return Transient(stored.error());
  if (stored->status != 200)
    return ByStatus(stored->status, "PUT request failed with status code: " + std::to_string(stored->status));
  return Accepted{};
}

HostStatus verifyimage(const command::AppSettings& settings, const std::string& cookie, const std::string& file_id,
                       const std::string& file_name, uintmax_t file_size) {
  auto response = PostErpForm(settings, "/cos/cosDxmCallBack.json",
                              {{"bucket", kAlbumBucket},
                               {"fullCid", "4369677-"},
                               {"fileId", file_id},
                               {"fileName", file_name},
                               {"isNeedTree", "0"},
                               {"fileSize", std::to_string(file_size)}},
                              {{"cookie", cookie}, {"Accept", "*/*"}});
  if (!response) return Transient(response.error());
  auto envelope = DecodeEnvelope(response->body);
  // A reply that does not decode counts as Transient, like a lost connection; only a decoded
  // non-zero code is a refusal.
  if (!envelope) return Transient(envelope.error());
  if (envelope->code != 0) return Refused("code " + std::to_string(envelope->code) + ": " + envelope->MsgText());
  return Accepted{};
}

}  // namespace quvix::tools

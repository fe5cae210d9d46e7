// The aggregate image host: one multipart POST of `token` and `file` to /upload.
#include "tools/aggregate_image_host.h"

#include <nlohmann/json.hpp>

#include "platform/http_client.h"

namespace quvix::tools {

HostResult<AggregateHostReply> UploadToAggregateHost(const std::string& host, const command::HttpTimeouts& timeouts,
                                                     const std::string& token, PhotoToSend photo) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = host + "/upload";
  request.connect_timeout_s = timeouts.connect_s;
  request.timeout_s = timeouts.total_s;
  request.reuse_connection = true;
  request.accept_compressed = false;
  request.multipart = {{"token", token, "", ""},
                       {"file", std::move(photo.bytes), std::move(photo.name), "application/octet-stream"}};
  auto response = platform::Perform(request);
  if (!response) return Transient("failed to send request: " + response.error());
  const std::string shown = "status " + std::to_string(response->status) + ": " + response->body.substr(0, 200);
  if (HostFailure by_status = ByStatus(response->status, "invalid response: " + shown); by_status.transient)
    return by_status;
  nlohmann::json reply = nlohmann::json::parse(response->body, nullptr, false);
  if (!reply.is_object()) return Transient("invalid response: " + shown);
  try {
    AggregateHostReply out;
    if (auto it = reply.find("err"); it != reply.end() && !it->is_null()) out.err = it->get<int64_t>();
    if (auto it = reply.find("url"); it != reply.end() && !it->is_null()) out.url = it->get<std::string>();
    if (auto it = reply.find("msg"); it != reply.end() && !it->is_null()) out.msg = it->get<std::string>();
    return out;
  } catch (const nlohmann::json::exception& e) {
    return Transient(std::string("invalid response: ") + e.what());
  }
}

}  // namespace quvix::tools

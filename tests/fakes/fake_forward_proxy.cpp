// Passes absolute-form requests on to their origin and counts them.
#include "fakes/fake_forward_proxy.h"

namespace quvix::fakes {

FakeForwardProxy::FakeForwardProxy(int port) {
  server_.routes().Post(R"(http://.*)",
                        [this](const httplib::Request& req, httplib::Response& res) { Forward(req, res); });
  server_.Start(port);
}

FakeForwardProxy::~FakeForwardProxy() { server_.Stop(); }

void FakeForwardProxy::Forward(const httplib::Request& req, httplib::Response& res) {
  // http://host:port/path → host:port and /path
  const std::string& target = req.target.empty() ? req.path : req.target;
  const size_t host_start = target.find("://") + 3;
  const size_t path_start = target.find('/', host_start);
  const std::string host = target.substr(host_start, path_start - host_start);
  httplib::Client upstream("http://" + host);
  httplib::Headers headers;
  // The client writes its own Host and Content-Length, and Post takes the content type separately.
  for (const auto& [name, value] : req.headers)
    if (name != "Host" && name != "Proxy-Connection" && name != "Content-Length" && name != "Content-Type")
      headers.emplace(name, value);
  // Counted before sending, so a 502 counts too.
  ++forwarded_;
  auto answer = upstream.Post(target.substr(path_start), headers, req.body, req.get_header_value("Content-Type"));
  if (!answer) {
    res.status = 502;
    return;
  }
  res.status = answer->status;
  res.set_content(answer->body, answer->get_header_value("Content-Type"));
}

}  // namespace quvix::fakes

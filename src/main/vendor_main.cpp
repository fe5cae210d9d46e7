// quvix_vendor: the vendor service over HTTP, for a team that runs one for several copies of the
// program (each points endpoints.vendor at it). The program itself answers the same requests in
// process by default.
//   quvix_vendor [--config FILE] [--host ADDRESS] [--port N] [--catalogue FILE]
// The flags override config.yaml's vendor_server.host (127.0.0.1), vendor_server.port (8895)
// and endpoints.vendor_catalogue (the built-in catalogue when empty).
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include <httplib.h>

#include "platform/config.h"
#include "vendor/service.h"

namespace {

using namespace quvix;

std::map<std::string, std::string> ReadFlags(int argc, char** argv) {
  std::map<std::string, std::string> flags;
  for (int i = 1; i + 1 < argc; i += 2) flags[argv[i]] = argv[i + 1];
  return flags;
}

std::string Flag(const std::map<std::string, std::string>& flags, const char* name, std::string fallback) {
  const auto it = flags.find(name);
  return it == flags.end() ? fallback : it->second;
}

}  // namespace

int main(int argc, char** argv) {
  const auto flags = ReadFlags(argc, argv);
  const std::string config_file = Flag(flags, "--config", "config.yaml");
  auto config = platform::Config::Load(config_file);
  if (!config && flags.count("--config")) {
    std::cerr << "quvix_vendor: " << config.error() << std::endl;
    return 1;
  }
  const platform::Config settings = config ? std::move(config).value() : platform::Config();
  const std::string host = Flag(flags, "--host", settings.GetString("vendor_server.host", "127.0.0.1"));
  const int port =
      std::atoi(Flag(flags, "--port", std::to_string(settings.GetInt("vendor_server.port", 8895))).c_str());
  const std::string catalogue_file = Flag(flags, "--catalogue", settings.GetString("endpoints.vendor_catalogue"));
  auto catalogue = vendor::LoadCatalogue(catalogue_file);
  if (!catalogue) {
    std::cerr << "quvix_vendor: " << catalogue.error() << std::endl;
    return 1;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  httplib::Server server;
  server.Post(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    const vendor::VendorAnswer answer = vendor::AnswerVendorRequest(*catalogue, req.path, req.body);
    res.status = answer.status;
    res.set_content(answer.body, answer.content_type);
  });
  const int bound = port > 0 ? (server.bind_to_port(host, port) ? port : -1) : server.bind_to_any_port(host);
  if (bound <= 0) {
    std::cerr << "quvix_vendor: cannot listen on " << host << ":" << port << std::endl;
    return 1;
  }
  std::thread serving([&] { server.listen_after_bind(); });
  std::cout << "quvix_vendor listening on http://" << host << ":" << bound << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  serving.join();
  return 0;
}

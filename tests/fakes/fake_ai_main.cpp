// The vendor catalogue and model-service fakes as a program, for browser tests:
// fake_ai --vendor-port N --providers-port M (0: any free port); prints both origins.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "fakes/fake_ai_providers.h"
#include "fakes/fake_vendor_models.h"

int main(int argc, char** argv) {
  int vendor_port = 0, providers_port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--vendor-port") vendor_port = std::atoi(argv[i + 1]);
    else if (flag == "--providers-port") providers_port = std::atoi(argv[i + 1]);
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  quvix::fakes::FakeVendorModels vendor(vendor_port);
  quvix::fakes::FakeAiProviders providers(providers_port);
  if (vendor.port() <= 0 || providers.port() <= 0) {
    std::cerr << "fake_ai: cannot bind its ports" << std::endl;
    return 1;
  }
  std::cout << "vendor " << vendor.origin() << " providers " << providers.origin() << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}

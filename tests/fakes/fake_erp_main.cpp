// The fake ERP as a program, for browser tests:
// fake_erp --port N [--accounts FILE.json] [--products FILE.json]
// where the products file is {"<path>": {"<id>": "<body>"}}.
// --hosts-port M also starts the fake image hosts (0: any free port) and prints their addresses.
// --drafts N fills every shop's draft box with N drafts (with one category, its size template and
// one product template); --vendor-port M also starts the fake vendor service; --ai-port K the fake
// AI image services.
// POST /__fake/listing-reply switches how listing submissions are answered.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "fakes/fake_erp.h"
#include "fakes/fake_image_hosts.h"
#include "fakes/fake_image_providers.h"
#include "fakes/fake_vendor_draft.h"

// Turns command-line flags into a running set of local servers that live until SIGINT or SIGTERM.
// The ERP fake is bound first and then filled from the accounts file, the products file and the
// built-in draft data. The vendor, image host and AI servers follow if their flags were given,
// each printing its addresses for the caller to read. A port that can't be bound or a table that
// can't be read ends the program with exit code 1, and the destructors stop whatever was already
// running.
int main(int argc, char** argv) {
  int port = 0;
  std::string accounts_file, products_file;
  int hosts_port = -1, drafts = 0, vendor_port = -1, ai_port = -1;
  // Flags are read in pairs, so a last flag without a value is ignored, and an unknown flag is
  // skipped together with its value. atoi turns text that is not a number into 0.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--port") port = std::atoi(argv[i + 1]);
    else if (flag == "--accounts") accounts_file = argv[i + 1];
    else if (flag == "--hosts-port") hosts_port = std::atoi(argv[i + 1]);
    else if (flag == "--ai-port") ai_port = std::atoi(argv[i + 1]);
    else if (flag == "--products") products_file = argv[i + 1];
    else if (flag == "--drafts") drafts = std::atoi(argv[i + 1]);
    else if (flag == "--vendor-port") vendor_port = std::atoi(argv[i + 1]);
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Has to come before the first server: threads started later inherit the blocked mask, so the
  // signals stay pending for sigwait at the end instead of killing the process in some server
  // thread.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  quvix::fakes::FakeErp erp(port);
  if (erp.port() <= 0) {
    std::cerr << "fake_erp: cannot bind port " << port << std::endl;
    return 1;
  }
  auto read_table = [](const std::string& file) {
    std::ifstream in(file);
    // With exceptions off, bad JSON gives a discarded value. A missing file reads as empty text
    // and ends up the same way.
    auto table = nlohmann::json::parse(in, nullptr, false);
    if (table.is_discarded() || !table.is_object())
      std::cerr << "fake_erp: " << file << " is not a JSON object" << std::endl;
    // Null is the failure mark the callers test for, so an empty object {} still counts as a valid
    // table.
    return table.is_object() ? table : nlohmann::json();
  };
  if (!accounts_file.empty()) {
    auto table = read_table(accounts_file);
    if (table.is_null()) return 1;
    erp.LoadAccounts(table);
  }
  if (!products_file.empty()) {
    auto table = read_table(products_file);
    if (table.is_null()) return 1;
    // A string body is stored as it stands, anything else as its JSON text: {"a": {"7": {"x": 1}}}
    // becomes SetProduct("a", "7", "{\"x\":1}").
    for (const auto& [path, bodies] : table.items())
      for (const auto& [id, body] : bodies.items())
        erp.SetProduct(path, id, body.is_string() ? body.get<std::string>() : body.dump());
  }
  // Browser tests switch how listings are answered: {"mode": "accept"|"reject", "message": "..."}.
  erp.server().Post("/__fake/listing-reply", [&erp](const httplib::Request& req, httplib::Response& res) {
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object()) {
      res.status = 400;
      return;
    }
    // Just "reject" refuses; another mode, or none, switches back to accepting.
    const bool reject = body.value("mode", "") == "reject";
    erp.SetListingReply(reject ? quvix::fakes::ListingReply::Reject : quvix::fakes::ListingReply::Accept,
                        body.value("message", ""));
    res.set_content("{}", "application/json");
  });
  if (drafts > 0) {
    erp.drafts().SetDrafts(drafts);
    erp.drafts().SetCategories({31});
    // Filed under the same id 31 as the category set above, which links the two. value2 repeats
    // the sizes of value1 as JSON text inside a string.
    erp.drafts().SetSizeTemplates(31, nlohmann::json::array({{{"id", 531},
                                                              {"templateName", "通用尺码"},
                                                              {"option1", "Size"},
                                                              {"option2", ""},
                                                              {"value1", "S,M,L"},
                                                              {"value2", "[\"S\",\"M\",\"L\"]"}}}));
    // templateId 631 has to match the id of the product template below that carries this module.
    const nlohmann::json module = {{"id", 71},
                                   {"puid", 0},
                                   {"shopId", 0},
                                   {"platform", "pddkj"},
                                   {"templateId", 631},
                                   {"data", "{\"text\":\"七天无理由退换\"}"},
                                   {"moduleType", "text"},
                                   {"moduleName", "售后说明"}};
    erp.drafts().SetProductTemplates(nlohmann::json::array({{{"id", 631},
                                                             {"name", "通用产品模板"},
                                                             {"platform", "pddkj"},
                                                             {"moduleList", nlohmann::json::array({module})}}}));
  }
  std::cout << "fake_erp listening on " << erp.origin() << std::endl;
  std::unique_ptr<quvix::fakes::FakeVendorDraft> vendor;
  // The default of -1 means the server was not asked for, so 0 stays usable as a port argument.
  // The pointer is declared outside the block to keep the server alive until main returns.
  if (vendor_port >= 0) {
    vendor = std::make_unique<quvix::fakes::FakeVendorDraft>(vendor_port);
    if (vendor->port() <= 0) {
      std::cerr << "fake_erp: cannot bind vendor port " << vendor_port << std::endl;
      return 1;
    }
    std::cout << "vendor " << vendor->origin() << std::endl;
  }
  std::unique_ptr<quvix::fakes::FakeImageHosts> hosts;
  if (hosts_port >= 0) {
    hosts = std::make_unique<quvix::fakes::FakeImageHosts>(hosts_port);
    if (hosts->port() <= 0) {
      std::cerr << "fake_erp: cannot bind image hosts port " << hosts_port << std::endl;
      return 1;
    }
    std::cout << "image hosts: album_storage " << hosts->album_storage() << " qiniu_upload " << hosts->object_storage()
              << " juhe " << hosts->aggregate() << std::endl;
  }
  std::unique_ptr<quvix::fakes::FakeImageProviders> providers;
  if (ai_port >= 0) {
    providers = std::make_unique<quvix::fakes::FakeImageProviders>(ai_port);
    if (providers->port() <= 0) {
      std::cerr << "fake_erp: cannot bind AI services port " << ai_port << std::endl;
      return 1;
    }
    std::cout << "AI image services: ark " << providers->ark() << " openai_compat " << providers->openai() << std::endl;
  }
  int received = 0;
  // Main sleeps here while the server threads work. Returning then destroys the fakes in reverse
  // order, the AI services first and the ERP last.
  sigwait(&signals, &received);
  return 0;
}

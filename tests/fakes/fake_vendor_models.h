#pragma once
// Stand-in for the vendor service's AI catalogue: the platform and channel lists (POST, form
// aa=1), answered normally, with a broken body, or by dropping the connection mid-answer.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/local_fake.h"

namespace quvix::fakes {

enum class VendorMode { Normal, BrokenBody, Drop };

class FakeVendorModels {
 public:
  explicit FakeVendorModels(int port = 0);
  ~FakeVendorModels();
  FakeVendorModels(const FakeVendorModels&) = delete;
  FakeVendorModels& operator=(const FakeVendorModels&) = delete;

  int port() const { return server_.port(); }
  std::string origin() const { return server_.origin(); }

  // A catalogue of a few platforms (2 OpenAI-compatible, 7 Doubao, deepseek, claude) and channels.
  static nlohmann::json DefaultPlatforms();
  static nlohmann::json DefaultChannels();
  void SetLists(nlohmann::json platforms, nlohmann::json channels);
  void SetMode(VendorMode mode);
  // The form bodies received, in order.
  std::vector<std::string> requests() const;

 private:
  void Answer(const httplib::Request& req, httplib::Response& res, bool platforms);

  FakeServer server_;
  mutable std::mutex mutex_;
  nlohmann::json platforms_;
  nlohmann::json channels_;
  VendorMode mode_ = VendorMode::Normal;
  std::vector<std::string> requests_;
};

}  // namespace quvix::fakes

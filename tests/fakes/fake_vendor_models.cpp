// The vendor catalogue lists, answered as the test sets them.
#include "fakes/fake_vendor_models.h"

namespace quvix::fakes {

FakeVendorModels::FakeVendorModels(int port) : platforms_(DefaultPlatforms()), channels_(DefaultChannels()) {
  server_.routes().Post("/index/index/queryptlist",
                        [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res, true); });
  server_.routes().Post("/index/index/querybigmodellist",
                        [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res, false); });
  server_.Start(port);
}

FakeVendorModels::~FakeVendorModels() { server_.Stop(); }

nlohmann::json FakeVendorModels::DefaultPlatforms() {
  return nlohmann::json::parse(R"([
    {"ptlx": 1, "ptname": "deepseek", "apikey": "", "apisecret": "", "status": 1},
    {"ptlx": 2, "ptname": "openai", "apikey": "", "apisecret": "", "status": 1},
    {"ptlx": 7, "ptname": "doubao", "apikey": "", "apisecret": "", "status": 1},
    {"ptlx": 9, "ptname": "claude", "apikey": "vendor-given-key-123456", "apisecret": "", "status": 1}
  ])");
}

nlohmann::json FakeVendorModels::DefaultChannels() {
  return nlohmann::json::parse(R"([
    {"lx": 1, "ptlx": 1, "channel_id": 101, "channel_name": "DeepSeek V3", "api_path": "/chat/completions", "modelname": "deepseek-chat", "lxname": "文生", "remark": "", "status": 1},
    {"lx": 2, "ptlx": 2, "channel_id": 201, "channel_name": "GPT-4o", "api_path": "/v1/chat/completions", "modelname": "gpt-4o", "lxname": "图生", "remark": "", "status": 1},
    {"lx": 2, "ptlx": 7, "channel_id": 701, "channel_name": "豆包视觉", "api_path": "/chat/completions", "modelname": "doubao-vision", "lxname": "图生", "remark": "", "status": 1},
    {"lx": 3, "ptlx": 7, "channel_id": 702, "channel_name": "豆包生图", "api_path": "/images", "modelname": "doubao-seedream", "lxname": "图生图", "remark": "", "status": 1},
    {"lx": 1, "ptlx": 9, "channel_id": 901, "channel_name": "Claude", "api_path": "/v1/messages", "modelname": "claude-sonnet", "lxname": "文生", "remark": "", "status": 1}
  ])");
}

void FakeVendorModels::SetLists(nlohmann::json platforms, nlohmann::json channels) {
  std::lock_guard lock(mutex_);
  platforms_ = std::move(platforms);
  channels_ = std::move(channels);
}

void FakeVendorModels::SetMode(VendorMode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

std::vector<std::string> FakeVendorModels::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeVendorModels::Answer(const httplib::Request& req, httplib::Response& res, bool platforms) {
  std::lock_guard lock(mutex_);
  requests_.push_back(req.body);
  switch (mode_) {
    case VendorMode::Normal: res.set_content((platforms ? platforms_ : channels_).dump(), "application/json"); return;
    case VendorMode::BrokenBody: res.set_content("[{\"ptlx\": 1, \"ptname\": ", "application/json"); return;
    case VendorMode::Drop:
      // Promise a body, then close the connection before sending it.
      res.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
  }
}

}  // namespace quvix::fakes

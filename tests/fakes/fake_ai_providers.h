#pragma once
// Stand-ins for the model services, one base address per wire format on one local server:
// chat-completions (/deepseek, /openrouter, /doubao, /ark, /compat/v1), Messages (/claude/v1/messages)
// and generateContent (/gemini/v1beta/models/<model>:generateContent). Each records what it got
// and answers as told.
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/local_fake.h"

namespace quvix::fakes {

enum class ProviderReply {
  Content,       // the set content in the path's wire format
  NoChoices,     // a well-formed answer without choices / content / candidates
  CodeTail,      // a good answer followed by {"code":-1,...}
  CodeHead,      // only {"code":-1,...}
  Unauthorized,  // 401 with an error body
  EchoKey,       // 401 whose error text repeats the Authorization header it got
  Hang,          // no answer until Release() or the fake ends
};

struct ProviderRequest {
  std::string path;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

class FakeAiProviders {
 public:
  explicit FakeAiProviders(int port = 0);
  ~FakeAiProviders();
  FakeAiProviders(const FakeAiProviders&) = delete;
  FakeAiProviders& operator=(const FakeAiProviders&) = delete;

  int port() const { return server_.port(); }
  std::string origin() const { return server_.origin(); }
  // The base address of a provider name ("deepseek", "claude", …), of Ark ("ark") and of the
  // OpenAI-compatible origin ("compat").
  std::string base(const std::string& name) const { return origin() + "/" + name; }

  // The content stays as it was unless one is given.
  void SetReply(ProviderReply reply, std::optional<std::string> content = std::nullopt);
  void Release();
  std::vector<ProviderRequest> requests() const;
  void ClearRequests();

 private:
  void Handle(const httplib::Request& req, httplib::Response& res);

  FakeServer server_;
  mutable std::mutex mutex_;
  HangGate hang_{mutex_};
  ProviderReply reply_ = ProviderReply::Content;
  std::string content_ = "生成的标题";
  std::vector<ProviderRequest> requests_;
};

}  // namespace quvix::fakes

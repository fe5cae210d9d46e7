// Answers in three wire formats, recorded, with the failure modes the title worker must survive.
#include "fakes/fake_ai_providers.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace quvix::fakes {

namespace {

using json = nlohmann::json;

enum class Wire { ChatCompletions, Messages, GenerateContent };

// A path with neither prefix, such as /deepseek or /ark, falls to chat-completions, so a mistyped
// path is not rejected here.
Wire WireOf(const std::string& path) {
  if (path.find("/claude/") == 0) return Wire::Messages;
  if (path.find("/gemini/") == 0) return Wire::GenerateContent;
  return Wire::ChatCompletions;
}

// With `empty` the envelope stays whole and only its list is empty. json::array is spelled out
// because nlohmann reads a brace list of string-first pairs as an object.
json Answer(Wire wire, const std::string& content, bool empty) {
  switch (wire) {
    case Wire::Messages:
      return {{"id", "msg_1"},
              {"type", "message"},
              {"role", "assistant"},
              {"content", empty ? json::array() : json::array({{{"type", "text"}, {"text", content}}})}};
    case Wire::GenerateContent:
      return {
          {"candidates", empty ? json::array()
                               : json::array({{{"content", {{"role", "model"}, {"parts", {{{"text", content}}}}}}}})}};
    case Wire::ChatCompletions: break;
  }
  return {{"id", "chatcmpl-1"},
          {"object", "chat.completion"},
          {"created", 1700000000},
          {"model", "fake"},
          {"choices", empty ? json::array()
                            : json::array({{{"index", 0},
                                            {"message", {{"role", "assistant"}, {"content", content}}},
                                            {"finish_reason", "stop"}}})}};
}

constexpr const char* kCodeError = R"({"code":-1,"msg":"upstream error"})";

}  // namespace

FakeAiProviders::FakeAiProviders(int port) {
  // One route takes every POST; WireOf picks the format from the path. It is set before Start, as
  // requests can arrive from then on, on the server's own threads.
  server_.routes().Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
  server_.Start(port);
}

FakeAiProviders::~FakeAiProviders() {
  // Opened first, so a request held by Hang can finish before the server is stopped.
  Release();
  server_.Stop();
}

void FakeAiProviders::SetReply(ProviderReply reply, std::optional<std::string> content) {
  std::lock_guard lock(mutex_);
  reply_ = reply;
  if (content) content_ = std::move(*content);
  // Switching from Hang to another reply does not open the gate: requests already held wait for
  // Release.
  if (reply == ProviderReply::Hang) hang_.Close();
}

// reply_ stays as it is; SetReply(Hang) must be called again to close the gate.
void FakeAiProviders::Release() { hang_.Open(); }

std::vector<ProviderRequest> FakeAiProviders::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeAiProviders::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void FakeAiProviders::Handle(const httplib::Request& req, httplib::Response& res) {
  // A unique_lock rather than a lock_guard, because Hold is handed the lock.
  std::unique_lock lock(mutex_);
  ProviderRequest got{req.path, {}, req.body};
  for (const auto& [name, value] : req.headers) {
    std::string lower = name;
    // Taken as unsigned char since tolower is undefined for negative values other than EOF. If a
    // header is repeated, the last value is kept.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    got.headers[lower] = value;
  }
  // Recorded before the reply is chosen, so failing and held requests are recorded too.
  requests_.push_back(std::move(got));
  const Wire wire = WireOf(req.path);
  switch (reply_) {
    case ProviderReply::Content: res.set_content(Answer(wire, content_, false).dump(), "application/json"); return;
    case ProviderReply::NoChoices: res.set_content(Answer(wire, "", true).dump(), "application/json"); return;
    case ProviderReply::CodeTail:
      // The body becomes two JSON values in a row under status 200, which a parser expecting one
      // value rejects.
      res.set_content(Answer(wire, content_, false).dump() + kCodeError, "application/json");
      return;
    case ProviderReply::CodeHead: res.set_content(kCodeError, "application/json"); return;
    case ProviderReply::Unauthorized:
      res.status = 401;
      res.set_content(R"({"error":{"message":"Incorrect API key provided"}})", "application/json");
      return;
    case ProviderReply::EchoKey:
      res.status = 401;
      res.set_content(
          nlohmann::json{
              {"error", {{"message", "Incorrect API key provided: " + req.get_header_value("Authorization")}}}}
              .dump(),
          "application/json");
      return;
    case ProviderReply::Hang:
      hang_.Hold(lock);
      res.status = 504;
      return;
  }
}

}  // namespace quvix::fakes

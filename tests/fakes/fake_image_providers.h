#pragma once
// Stand-ins for the two image-to-image services on one local server: Ark's image generation
// (POST /ark/images/generations) and the OpenAI-compatible image edit (POST
// /openai/v1/images/edits). Each checks the key, keeps what it got and answers a generated PNG of
// the requested size, or misbehaves as told.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "fakes/local_fake.h"

namespace quvix::fakes {

enum class ImageProvider { Ark, OpenAi };

enum class ProviderMode {
  Accept,          // a picture of the requested size
  Refuse,          // 400 with an error body carrying the set message
  ServerError,     // 503 with an HTML page
  Hang,            // no answer until Release() or the fake goes away
  MissingPicture,  // an address that answers 404
  BrokenPicture,   // a PNG cut short
  HugeCanvas,      // a small PNG whose header declares 30000 x 30000
};

struct ProviderPart {
  std::string content;
  std::string filename;
  std::string content_type;
};

struct ReceivedImageCall {
  ImageProvider provider;
  std::string path;
  std::map<std::string, std::string> headers;  // Authorization and Content-Type
  std::string body;                            // the JSON body (Ark)
  std::map<std::string, ProviderPart> parts;   // the multipart fields (image edit)
  std::string request_id;                      // what the fake answered in x-request-id
};

class FakeImageProviders {
 public:
  static constexpr const char* kArkKey = "ark-key-0123456789abcdef";
  static constexpr const char* kOpenAiKey = "sk-openai-0123456789abcdef";

  explicit FakeImageProviders(int port = 0);
  ~FakeImageProviders();
  FakeImageProviders(const FakeImageProviders&) = delete;
  FakeImageProviders& operator=(const FakeImageProviders&) = delete;

  int port() const { return server_.port(); }
  std::string origin() const { return server_.origin(); }
  std::string ark() const { return origin() + "/ark"; }
  std::string openai() const { return origin() + "/openai"; }

  void SetMode(ImageProvider provider, ProviderMode mode, std::string message = "");
  // Ark answers the picture inline (b64_json) instead of as an address.
  void AnswerArkInline(bool inline_picture);
  void Release();

  std::vector<ReceivedImageCall> calls() const;
  std::vector<ReceivedImageCall> calls_to(ImageProvider provider) const;
  // GETs of the picture addresses handed out.
  int picture_fetches() const;

  httplib::Server& server() { return server_.routes(); }

 private:
  struct Mode {
    ProviderMode mode = ProviderMode::Accept;
    std::string message;
  };
  void OnArk(const httplib::Request& req, httplib::Response& res);
  void OnOpenAi(const httplib::Request& req, httplib::Response& res);
  // Answers a failure mode and true, or false when the call should succeed.
  bool Divert(ImageProvider provider, httplib::Response& res);
  // The success answer: a picture for width × height, inline or as an address.
  void AnswerPicture(ImageProvider provider, const std::string& size, bool inline_picture, httplib::Response& res);
  std::string Keep(ReceivedImageCall call);

  FakeServer server_;
  mutable std::mutex mutex_;
  HangGate hang_{mutex_};
  bool ark_inline_ = false;
  std::map<ImageProvider, Mode> modes_;
  std::vector<ReceivedImageCall> calls_;
  std::map<std::string, std::string> files_;  // address path → bytes
  int fetches_ = 0;
};

}  // namespace quvix::fakes

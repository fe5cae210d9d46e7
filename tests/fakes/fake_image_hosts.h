#pragma once
// Stand-ins for the three image hosts on one local server: the ERP album storage (OPTIONS/PUT
// under /album/), the object-storage upload host (POST /storage) and the aggregate image host
// (POST /juhe/upload). Each checks its credentials, keeps what it got, and can be told to answer
// otherwise.
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "fakes/local_fake.h"

namespace quvix::fakes {

// The Authorization the album storage accepts for a fileId; the fake ERP hands it out.
std::string AlbumSign(const std::string& file_id);

enum class ImageHost { Album, ObjectStorage, Aggregate };

enum class HostMode {
  Accept,
  Reject,       // a refusal carrying the set message
  ServerError,  // 503 with an HTML page
  Hang,         // no answer until the fake is destroyed or Release() is called
  BrokenJson,   // 200 with a body that is not JSON
};

struct ReceivedUpload {
  ImageHost host;
  std::string name;   // album: fileId; object storage: key; aggregate: the announced file name
  std::string token;  // Authorization, upload token or token field
  std::string bytes;
};

class FakeImageHosts {
 public:
  static constexpr const char* kAccessKey = "AKfake0123456789abcdef";
  static constexpr const char* kSecretKey = "SKfake-secret-0123456789";
  static constexpr const char* kBucket = "quvix-photos";
  static constexpr const char* kAggregateToken = "juhe-token-0123456789";

  // port 0: any free port on 127.0.0.1.
  explicit FakeImageHosts(int port = 0);
  ~FakeImageHosts();
  FakeImageHosts(const FakeImageHosts&) = delete;
  FakeImageHosts& operator=(const FakeImageHosts&) = delete;

  int port() const { return server_.port(); }
  std::string origin() const { return server_.origin(); }
  std::string album_storage() const { return origin() + "/album/"; }
  std::string object_storage() const { return origin() + "/storage"; }
  std::string aggregate() const { return origin() + "/juhe"; }

  void SetMode(ImageHost host, HostMode mode, std::string message = "");
  // Ends every hanging answer now.
  void Release();
  // An object-storage key that already holds a file.
  void AddStoredKey(const std::string& key);

  std::vector<ReceivedUpload> uploads() const;
  void ClearUploads();
  std::vector<ReceivedUpload> uploads_to(ImageHost host) const;

 private:
  struct Mode {
    HostMode mode = HostMode::Accept;
    std::string message;
  };
  // Answers res as the mode says and true, or false when the host should go on and accept.
  bool Divert(ImageHost host, httplib::Response& res);
  void Keep(ReceivedUpload upload);
  void OnAlbumPut(const httplib::Request& req, httplib::Response& res);
  void OnObjectUpload(const httplib::Request& req, httplib::Response& res);
  void OnAggregateUpload(const httplib::Request& req, httplib::Response& res);

  FakeServer server_;
  mutable std::mutex mutex_;
  HangGate hang_{mutex_};
  std::map<ImageHost, Mode> modes_;
  std::set<std::string> stored_keys_;
  std::vector<ReceivedUpload> uploads_;
};

}  // namespace quvix::fakes

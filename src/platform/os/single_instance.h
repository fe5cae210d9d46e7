#pragma once
// One running copy per name: the first launch holds a lock and answers on a local socket; a later
// launch learns from that answer what the running copy did and ends without touching anything.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/result.h"

namespace quvix::platform::os {

class SingleInstance {
 public:
  // Answers one later launch's request (a line of text) with a line of text.
  using Handler = std::function<std::string(std::string_view request)>;
  // Either we hold the name (`held`), or another copy does and answered our request (`reply`).
  struct Claim {
    std::unique_ptr<SingleInstance> held;
    std::string reply;
  };

  // Takes the name when no copy holds it (in a folder only this user can enter), otherwise asks
  // the copy that holds it. A copy that crashed holds nothing: its lock went with it.
  static Result<Claim> Take(const std::string& name, std::string_view request);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts answering later launches on a thread of its own. Until then they wait in the backlog.
  void Serve(Handler handler);
  // Stops answering; after it returns the handler is never called again.
  void Stop();

 private:
  SingleInstance(int lock_fd, int listen_fd, std::string socket_path);
  void AnswerLoop();

  int lock_fd_;
  int listen_fd_;
  int stop_fds_[2] = {-1, -1};
  std::string socket_path_;
  Handler handler_;
  std::thread answering_;
};

}  // namespace quvix::platform::os

#pragma once
// Runs the real quvix_server in a folder of our choosing (the folder name matters to it) with a
// config.yaml we write, and talks to it over HTTP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include "support/build_paths.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "integration/test_env.h"
#include "platform/crypto.h"

namespace quvix::testing {

struct ServerConfig {
  int redis_db = 1;
  int sseport = 28891;
  int threadnum = 3;
  int db_port = 0;     // 0: the test database
  int redis_port = 0;  // 0: the test Redis
  std::string ui = "none";
};

// Beyond the basics: further systemini lines (indented by two), top-level sections, and
// variables set in the program's environment.
struct ServerExtras {
  std::string systemini;
  std::string sections;
  std::vector<std::pair<std::string, std::string>> env;
};

inline std::string ServerConfigYaml(const ServerConfig& c, const ServerExtras& extras = {}) {
  const auto db = TestDbOptions();
  const auto kv = TestKvOptions();
  std::ostringstream y;
  y << "systemini:\n  ui: " << c.ui << "\n  sseport: " << c.sseport << "\n  threadnum: " << c.threadnum << "\n"
    << extras.systemini << "redis:\n  default:\n    address: " << kv.host << ":"
    << (c.redis_port ? c.redis_port : kv.port) << "\n    db: " << c.redis_db << "\n"
    << "database:\n  default:\n    host: " << db.host << "\n    port: " << (c.db_port ? c.db_port : db.port)
    << "\n    user: " << db.user << "\n    pass: " << db.password << "\n    name: " << db.database << "\n"
    << extras.sections;
  return y.str();
}

// One bound method over the local API, as the page calls it; null when the call itself failed.
inline nlohmann::json Call(int port, const std::string& token, const std::string& method,
                           const nlohmann::json& args = nlohmann::json::object()) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  auto res = client.Post(("/api/App/" + method).c_str(), {{"X-Quvix-Token", token}}, args.dump(), "application/json");
  if (!res || res->status != 200) return nullptr;
  return nlohmann::json::parse(res->body, nullptr, false);
}

// Sends `request` as it is to 127.0.0.1:port and returns everything answered until the server
// closes (the request should say "Connection: close"); "" when nothing connects. For requests
// httplib's client would change (headers it adds, bodies it insists on).
inline std::string RawExchange(int port, const std::string& request, int wait_seconds = 2) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval wait{wait_seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string response;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    (void)!write(fd, request.data(), request.size());
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return response;
}

class ServerProcess {
 public:
  // keep_in: a folder that outlives this process (its key file too), for a start after a crash.
  ServerProcess(const std::string& folder_name, const ServerConfig& config, const std::filesystem::path& keep_in = {},
                const ServerExtras& extras = {}) {
    owns_root_ = keep_in.empty();
    root_ = owns_root_
                ? std::filesystem::temp_directory_path() / ("quvix-server-" + platform::RandomToken().substr(0, 8))
                : keep_in;
    dir_ = root_ / folder_name;
    std::filesystem::create_directories(dir_);
    // A copy, not a link: the program finds its folder from its real path.
    std::filesystem::copy_file(ServerBinary(), dir_ / "quvix_server",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir_ / "config.yaml") << ServerConfigYaml(config, extras);
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      FILE* out = freopen("output.txt", "a", stdout);
      if (!out || dup2(fileno(stdout), STDERR_FILENO) < 0) _exit(127);
      setenv("QUVIX_KEY_FILE", (dir_ / "secret.key").c_str(), 1);
      for (const auto& [name, value] : extras.env) {
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
      }
      execl("./quvix_server", "quvix_server", static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGTERM);
      WaitForExit(std::chrono::seconds(10));
      if (!exited_) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (owns_root_) std::filesystem::remove_all(root_, ec);
  }

  // A crash: no chance to finish anything.
  void Kill() {
    if (pid_ <= 0 || exited_) return;
    kill(pid_, SIGKILL);
    WaitForExit(std::chrono::seconds(10));
  }

  // A stop as the desktop asks for it: SIGTERM, then the wait for the program's own shutdown.
  int Stop(std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    if (pid_ <= 0 || exited_) return exit_code_;
    kill(pid_, SIGTERM);
    return WaitForExit(wait);
  }

  // The most memory the running program has held so far (VmHWM, kB); -1 when unreadable.
  int64_t PeakResidentKb() const {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid_) + "/status"));
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
    return -1;
  }

  // The exit code, or -1 if it still runs after the wait.
  int WaitForExit(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!exited_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exit_code_;
  }

  // True once the port answers (and the process still runs).
  bool WaitUntilServing(int port, std::chrono::milliseconds wait = std::chrono::seconds(15)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      if (WaitForExit(std::chrono::milliseconds(0)) != -1) return false;
      httplib::Client client("127.0.0.1", port);
      client.set_connection_timeout(0, 200000);
      if (auto res = client.Get("/subscribe/none")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string Output() const { return ReadFile(dir_ / "output.txt"); }
  // The libraries the running program has mapped (/proc/<pid>/maps).
  std::string Maps() const { return ReadFile("/proc/" + std::to_string(pid_) + "/maps"); }
  std::string Token() const { return ReadFile(dir_ / ".quvix-token"); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  static std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path root_, dir_;
  bool owns_root_ = true;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
};

}  // namespace quvix::testing

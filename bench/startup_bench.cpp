// Start-up cost of a headless quvix_server: time from launch to the first answered call, and
// resident memory after an idle spell.
//   startup_bench --config FILE [--server PATH] [--baseline PATH] [--runs 3] [--idle 10]
// FILE names the MariaDB and Redis the program uses (a test config). Each run copies the program
// (and its window and picture modules, when they lie beside it) into a fresh folder named 9, so it takes its
// own port and Redis database 9, starts it with ui none, polls POST /api/App/GetHidenStatus until
// it answers 200, waits the idle spell, reads VmRSS and stops it. Prints each run and the medians;
// with a baseline program (an earlier build), its runs alternate with ours and the ratios follow.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "platform/config.h"
#include "platform/crypto.h"
#include "support/free_port.h"

namespace {

namespace fs = std::filesystem;
using namespace quvix;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Args {
  fs::path config;
  fs::path server = fs::path(QUVIX_BUILD_DIR) / "quvix_server";
  int runs = 3;
  int idle_s = 10;
};

struct Figures {
  double first_ms = 0;
  double rss_mb = 0;
};

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ProgramConfig(const platform::Config& services, int port) {
  std::ostringstream y;
  y << "systemini:\n  ui: none\n  sseport: " << port << "\n"
    << "redis:\n  default:\n    address: " << services.GetString("redis.default.address", "127.0.0.1:6379")
    << "\n    db: 9\n    pass: \"" << services.GetString("redis.default.pass") << "\"\n"
    << "database:\n  default:\n    host: " << services.GetString("database.default.host", "127.0.0.1")
    << "\n    port: " << services.GetInt("database.default.port", 3306)
    << "\n    user: " << services.GetString("database.default.user", "quvix") << "\n    pass: \""
    << services.GetString("database.default.pass", "quvix")
    << "\"\n    name: " << services.GetString("database.default.name", "quvix") << "\n";
  return y.str();
}

double ResidentMb(pid_t pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

pid_t Launch(const fs::path& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen("output.txt", "w", stdout) || dup2(fileno(stdout), STDERR_FILENO) < 0) _exit(127);
    setenv("QUVIX_KEY_FILE", (dir.parent_path() / "secret.key").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execl("./quvix_server", "quvix_server", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// The first call the page would make, answered: the token file is written just before serving.
bool FirstAnswer(const fs::path& dir, int port, pid_t pid, Clock::duration limit) {
  const auto until = Clock::now() + limit;
  std::string token;
  while (Clock::now() < until) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    if (token.empty()) token = ReadFile(dir / ".quvix-token");
    if (!token.empty()) {
      httplib::Client client("127.0.0.1", port);
      client.set_connection_timeout(0, 100000);
      auto res = client.Post("/api/App/GetHidenStatus", {{"X-Quvix-Token", token}}, "{}", "application/json");
      if (res && res->status == 200) return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

std::optional<Figures> OneRun(const Args& args, const platform::Config& services) {
  const fs::path root = fs::temp_directory_path() / ("quvix-startup-" + platform::RandomToken().substr(0, 8));
  const fs::path dir = root / "9";
  fs::create_directories(dir);
  fs::copy_file(args.server, dir / "quvix_server");
  for (const char* module : {"libquvix_desktop.so", "libquvix_imaging.so"})
    if (fs::exists(args.server.parent_path() / module)) fs::copy_file(args.server.parent_path() / module, dir / module);
  const int port = testing::FreeLocalPort();
  std::ofstream(dir / "config.yaml") << ProgramConfig(services, port);

  std::optional<Figures> figures;
  const auto started = Clock::now();
  const pid_t pid = Launch(dir);
  if (FirstAnswer(dir, port, pid, 30s)) {
    Figures f;
    f.first_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    std::this_thread::sleep_for(std::chrono::seconds(args.idle_s));
    f.rss_mb = ResidentMb(pid);
    figures = f;
  } else {
    std::fprintf(stderr, "the program did not answer:\n%s\n", ReadFile(dir / "output.txt").c_str());
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::error_code ec;
  fs::remove_all(root, ec);
  return figures;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Each run of the program, with its medians.
struct Series {
  std::vector<double> firsts, rss;
  double FirstMs() const { return Median(firsts); }
  double RssMb() const { return Median(rss); }
};

bool RunOnce(const Args& args, const fs::path& server, const platform::Config& services, const char* label, int run,
             Series& series) {
  Args one = args;
  one.server = server;
  auto figures = OneRun(one, services);
  if (!figures) return false;
  std::printf("%s run %d  start -> first 200 %7.1f ms  resident after idle %6.1f MB\n", label, run, figures->first_ms,
              figures->rss_mb);
  series.firsts.push_back(figures->first_ms);
  series.rss.push_back(figures->rss_mb);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  fs::path baseline;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--config") args.config = argv[i + 1];
    else if (flag == "--server") args.server = argv[i + 1];
    else if (flag == "--baseline") baseline = argv[i + 1];
    else if (flag == "--runs") args.runs = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--idle") args.idle_s = std::max(0, std::atoi(argv[i + 1]));
  }
  if (args.config.empty()) {
    std::fprintf(stderr,
                 "usage: startup_bench --config FILE [--server PATH] [--baseline PATH] [--runs 3] [--idle 10]\n");
    return 2;
  }
  auto services = platform::Config::Load(args.config);
  if (!services) {
    std::fprintf(stderr, "%s\n", services.error().c_str());
    return 1;
  }
  std::printf("program %s, headless, %d runs, %d s idle\n", args.server.c_str(), args.runs, args.idle_s);
  if (!baseline.empty()) std::printf("baseline %s, runs taken in turn with the program's\n", baseline.c_str());
  Series ours, base;
  for (int run = 1; run <= args.runs; ++run) {
    if (!baseline.empty() && !RunOnce(args, baseline, *services, "baseline", run, base)) return 1;
    if (!RunOnce(args, args.server, *services, "program ", run, ours)) return 1;
  }
  std::printf("median start -> first 200 %.1f ms, resident after idle %.1f MB\n", ours.FirstMs(), ours.RssMb());
  if (!baseline.empty())
    std::printf("baseline median %.1f ms, %.1f MB; program / baseline: start %.2f, memory %.2f\n", base.FirstMs(),
                base.RssMb(), ours.FirstMs() / base.FirstMs(), ours.RssMb() / base.RssMb());
  return 0;
}

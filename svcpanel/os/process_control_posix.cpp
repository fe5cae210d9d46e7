// POSIX implementation: /proc for the process table, posix_spawn for starting,
// signals for ending, flock for the instance lock.
#include "os/process_control.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

// Process state is read as text from a process-table folder, servers are launched with posix_spawn
// and ended with signals, and a lock file guards against a second instance. Start records each new
// pid in children_, and searching and waiting consult that set, because an ended child stays in
// the table as a zombie until waitpid collects it. WaitIdle and Terminate poll on the caller's
// thread, calling the pump and then sleeping in each round. Access to children_ is not
// synchronised, so use one object from one thread at a time.
extern char** environ;

namespace quvix::svcpanel::os {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kPollInterval = 50ms;
// The first poll has no earlier reading to compare with, so Idle takes at least four readings with
// three sleeps between them, about 150 ms.
constexpr int kQuietPollsForIdle = 3;
// Added on top of the caller's grace period, so Terminate can block for roughly grace plus two
// seconds.
constexpr auto kAfterKill = 2s;

// Reads until end of file, because files in /proc report a size of zero. A missing file and an
// empty one both give an empty string.
std::string ReadSmallFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The casts matter: std::tolower is undefined for a negative char other than EOF.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The ticks are user plus system time. They are only compared for equality, so their unit does not
// matter.
struct ProcStat {
  char state = '?';
  unsigned long long cpu_ticks = 0;
};

// /proc/<pid>/stat: "pid (comm) S ppid ... utime stime ..."; comm may itself
// hold spaces and parentheses, so fields are counted from the last ')'.
std::optional<ProcStat> ReadStat(const fs::path& proc_root, int pid) {
  const std::string text = ReadSmallFile(proc_root / std::to_string(pid) / "stat");
  // For "42 (a) b) S 1 ..." the last ')' leaves " S 1 ...", while the first would leave " b) S 1
  // ..." and shift every field.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  ProcStat st;
  fields >> st.state;
  std::string skip;
  // State is field 3 and utime is field 14, so ten fields are skipped in between.
  for (int i = 0; i < 10 && fields; ++i) fields >> skip;  // ppid .. cmajflt
  unsigned long long utime = 0, stime = 0;
  fields >> utime >> stime;
  // Text that is cut short counts as no reading, which callers treat like a process that has gone.
  if (!fields) return std::nullopt;
  st.cpu_ticks = utime + stime;
  return st;
}

// A zombie still has a stat entry but runs no code. Counting it as alive would keep Terminate
// waiting for a process that has already ended.
bool IsGoneState(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

class PosixProcessControl final : public ProcessControl {
 public:
  explicit PosixProcessControl(fs::path proc_root) : proc_root_(std::move(proc_root)) {}

  std::vector<int> Find(std::string_view name, const fs::path& under) override {
    ReapOwnChildren();
    std::vector<int> found;
    std::error_code ec;
    // With the error code, a table that cannot be opened gives an empty range and so an empty
    // result.
    for (const auto& entry : fs::directory_iterator(proc_root_, ec)) {
      const std::string dir = entry.path().filename().string();
      if (dir.empty() || !std::all_of(dir.begin(), dir.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        continue;
      }
      std::string comm = ReadSmallFile(entry.path() / "comm");
      while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
      // The kernel cuts comm to 15 characters, so a longer name never matches.
      if (!EqualsIgnoringCase(comm, name)) continue;
      const auto st = ReadStat(proc_root_, std::atoi(dir.c_str()));
      // The process may end between the two reads, in which case there is no stat to parse.
      if (!st || IsGoneState(st->state)) continue;
      if (!under.empty() && !ProgramUnder(entry.path(), under)) continue;
      found.push_back(std::atoi(dir.c_str()));
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
  }

  // Success means only that the process was created. Call WaitIdle afterwards to learn whether the
  // server stayed up.
  StartResult Start(const fs::path& program, const std::vector<std::string>& args, const fs::path& workdir) override {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The child carries out these actions in the order they were added, so descriptor 1 must be
    // opened before it is copied to 2.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Our own descriptors (the instance lock, the display connection) stay ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The folder changes before the program is executed, so a relative program path would be
    // looked up from workdir.
    posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());

    // A new session gives the server its own process group and no terminal,
    // so it survives us and our terminal.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals and the signal mask survive exec, so without these resets a server could
    // inherit our settings and miss a SIGTERM.
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM}) {
      sigaddset(&defaults, sig);
    }
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The mask and default set above take effect only when their flags are given here.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // These pointers borrow the strings in args, which outlive the spawn call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error code instead of reporting it through errno.
    if (rc != 0) return StartResult{-1, rc, std::strerror(rc)};
    children_.insert(pid);
    return StartResult{pid, 0, {}};
  }

  WaitResult WaitIdle(int pid, std::chrono::milliseconds limit, const Pump& pump) override {
    const auto deadline = Clock::now() + limit;
    int quiet = 0;
    std::optional<unsigned long long> last_cpu;
    for (;;) {
      // Tried before the stat check because only waitpid yields the real exit status; the check
      // below can report no more than -1.
      if (auto code = ReapIfOwn(pid)) return WaitResult{WaitOutcome::Exited, *code};
      const auto st = ReadStat(proc_root_, pid);
      if (!st || IsGoneState(st->state)) return WaitResult{WaitOutcome::Exited, -1};
      const bool asleep = st->state == 'S' || st->state == 'I';
      // While asleep, tick readings of 12, 15, 15, 15, 15 give quiet values 0, 0, 1, 2, 3. A
      // change in ticks or a state other than sleep starts the count again.
      quiet = (asleep && last_cpu == st->cpu_ticks) ? quiet + 1 : 0;
      last_cpu = st->cpu_ticks;
      if (quiet >= kQuietPollsForIdle) return WaitResult{WaitOutcome::Idle, 0};
      // Tested after the state, so even a zero limit gets one full check.
      if (Clock::now() >= deadline) return WaitResult{WaitOutcome::TimedOut, 0};
      Sleep(pump);
    }
  }

  TerminateResult Terminate(const std::vector<int>& pids, std::chrono::milliseconds grace, const Pump& pump) override {
    TerminateResult result;
    // Keeps the first error, so a later timeout does not hide its cause.
    auto note = [&](int err) {
      if (result.error == 0) {
        result.error = err;
        result.error_text = std::strerror(err);
      }
    };
    for (int pid : pids) {
      // ESRCH means the process has already gone, which is the result wanted. Other errors are
      // noted while the remaining pids are still signalled.
      if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) note(errno);
    }
    std::vector<int> left = WaitGone(pids, Clock::now() + grace, pump);
    if (left.empty()) return result;
    for (int pid : left) {
      if (::kill(pid, SIGKILL) != 0 && errno != ESRCH) note(errno);
    }
    left = WaitGone(left, Clock::now() + kAfterKill, pump);
    if (!left.empty()) note(ETIMEDOUT);
    return result;
  }

 private:
  bool ProgramUnder(const fs::path& proc_dir, const fs::path& under) const {
    // The first word of the command line is the program as it was started
    // (servers that retitle themselves keep it at the front).
    const std::string cmdline = ReadSmallFile(proc_dir / "cmdline");
    // The closing slash stops "/opt/app" from matching "/opt/app2/server". This compares text
    // only, so links and relative paths are not resolved.
    std::string prefix = under.generic_string();
    if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
    return cmdline.starts_with(prefix);
  }

  // The exit code of our own child once it has ended; reaps it.
  std::optional<int> ReapIfOwn(int pid) {
    if (!children_.contains(pid)) return std::nullopt;
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // Zero means the child is still running, so it stays in the set.
    if (r == 0) return std::nullopt;
    // Once collected, the pid may be reused by a stranger, so it must not be waited for again.
    children_.erase(pid);
    if (r < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }

  // Servers we started stay our children until they end; reap the ended ones
  // so they do not linger as zombies.
  void ReapOwnChildren() {
    // Loops over a copy, because ReapIfOwn erases from children_.
    for (int pid : std::vector<int>(children_.begin(), children_.end())) ReapIfOwn(pid);
  }

  bool Gone(int pid) {
    ReapIfOwn(pid);
    const auto st = ReadStat(proc_root_, pid);
    return !st || IsGoneState(st->state);
  }

  std::vector<int> WaitGone(std::vector<int> pids, Clock::time_point deadline, const Pump& pump) {
    for (;;) {
      // Runs before the deadline test, so the returned pids are those still alive at the latest
      // check.
      std::erase_if(pids, [this](int pid) { return Gone(pid); });
      if (pids.empty() || Clock::now() >= deadline) return pids;
      Sleep(pump);
    }
  }

  static void Sleep(const Pump& pump) {
    // Calling an empty std::function would throw, so a missing pump is skipped.
    if (pump) pump();
    std::this_thread::sleep_for(kPollInterval);
  }

  fs::path proc_root_;
  // Pids from Start that have not been collected yet. Destroying this object leaves those servers
  // running.
  std::set<int> children_;
};

class FlockInstanceLock final : public InstanceLock {
 public:
  explicit FlockInstanceLock(int fd) : fd_(fd) {}
  ~FlockInstanceLock() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice and could drop the lock early.
  FlockInstanceLock(const FlockInstanceLock&) = delete;
  FlockInstanceLock& operator=(const FlockInstanceLock&) = delete;

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<ProcessControl> MakeProcessControl(fs::path proc_root) {
  return std::make_unique<PosixProcessControl>(std::move(proc_root));
}

std::unique_ptr<InstanceLock> AcquireInstanceLock(std::string_view name) {
  fs::path file;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (runtime != nullptr && *runtime != '\0' && fs::is_directory(runtime, ec)) {
    file = fs::path(runtime) / (std::string(name) + ".lock");
  } else {
    // The user id keeps users who share the temporary folder from blocking each other.
    file = fs::temp_directory_path(ec) / (std::string(name) + "-" + std::to_string(::getuid()) + ".lock");
  }
  // flock is dropped by the kernel when we die, so a crash never leaves a stale lock.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A lock file we cannot open says nothing about another instance: run unguarded
  // rather than refuse to start.
  if (fd < 0) return std::make_unique<FlockInstanceLock>(-1);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fd);
    // Only this error means the lock is held elsewhere. Other failures return an object without a
    // lock, so the program still starts.
    if (err == EWOULDBLOCK) return nullptr;
    return std::make_unique<FlockInstanceLock>(-1);
  }
  return std::make_unique<FlockInstanceLock>(fd);
}

}  // namespace quvix::svcpanel::os

// The operating-system side of svcpanel: finding, starting and ending server
// processes, and the single-instance lock. Only this folder knows the OS.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quvix::svcpanel::os {

// Called between polls while waiting, so a window keeps painting.
using Pump = std::function<void()>;

struct StartResult {
  int pid = -1;
  int error = 0;           // system error code when the process could not be created
  std::string error_text;  // its text
  bool ok() const { return pid > 0; }
};

enum class WaitOutcome { Idle, Exited, TimedOut };

struct WaitResult {
  WaitOutcome outcome = WaitOutcome::TimedOut;
  int exit_code = 0;  // when Exited: the exit status, or 128 + signal number
};

struct TerminateResult {
  int error = 0;  // first system error met; 0 when every process ended
  std::string error_text;
};

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;

  // Live processes whose name (the name the program was started under)
  // equals `name`, ignoring letter case. A non-empty `under` keeps only those
  // whose program path lies inside that folder.
  virtual std::vector<int> Find(std::string_view name, const std::filesystem::path& under) = 0;

  // Starts `program` with `args` (args[0] is the program's own name) in
  // `workdir`, detached: its own session and process group, no terminal,
  // standard streams on the null device, nothing else inherited. It outlives us.
  virtual StartResult Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const std::filesystem::path& workdir) = 0;

  // Waits until a process started by Start has exited or gone idle (asleep
  // and using no processor time for a few polls), at most `limit`.
  virtual WaitResult WaitIdle(int pid, std::chrono::milliseconds limit, const Pump& pump) = 0;

  // Asks each process to end (SIGTERM), and kills those still there after
  // `grace` (SIGKILL). Returns once all are gone or could not be ended.
  virtual TerminateResult Terminate(const std::vector<int>& pids, std::chrono::milliseconds grace,
                                    const Pump& pump) = 0;
};

// `proc_root` is where the process table is read from (tests pass a made-up one).
std::unique_ptr<ProcessControl> MakeProcessControl(std::filesystem::path proc_root = "/proc");

// Held for the life of the process; released when destroyed or when the
// process dies.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// Null when another process holds the lock of that name. Lives in the user's
// runtime folder ($XDG_RUNTIME_DIR), else in the temporary folder with the
// user id in its name.
std::unique_ptr<InstanceLock> AcquireInstanceLock(std::string_view name);

}  // namespace quvix::svcpanel::os

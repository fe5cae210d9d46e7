#pragma once
// The process-wide cancel flag: cancelling AI title or image work raises it, and draft-box tasks
// taken while it is up are dropped. Starting a local-upload batch or a draft-box action lowers it,
// so one cancel never silently stops unrelated work for good.
#include <atomic>

namespace quvix::command {

class CancelFlag {
 public:
  void Raise() { raised_.store(true); }
  void Lower() { raised_.store(false); }
  bool IsRaised() const { return raised_.load(); }

 private:
  std::atomic<bool> raised_{false};
};

// The one flag of the running program.
CancelFlag& ProcessCancelFlag();

}  // namespace quvix::command

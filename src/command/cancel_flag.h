#pragma once
// One cancel flag per kind of queued work. Cancelling AI titles raises only the titles' flag, so
// image and draft-box tasks go on; a kind's flag is lowered when the seller starts that kind of
// work again (and a local-upload batch lowers them all, as it always has).
#include <array>
#include <atomic>

namespace quvix::command {

enum class WorkKind { Titles, Images, Drafts };

class CancelFlags {
 public:
  void Raise(WorkKind kind) { Flag(kind).store(true); }
  void Lower(WorkKind kind) { Flag(kind).store(false); }
  void LowerAll() {
    for (auto& flag : flags_) flag.store(false);
  }
  bool IsRaised(WorkKind kind) const { return flags_[static_cast<size_t>(kind)].load(); }

 private:
  std::atomic<bool>& Flag(WorkKind kind) { return flags_[static_cast<size_t>(kind)]; }
  std::array<std::atomic<bool>, 3> flags_{};
};

// The flags of the running program.
CancelFlags& ProcessCancelFlags();

}  // namespace quvix::command

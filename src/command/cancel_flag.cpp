// The running program's cancel flags live here so every bound method and processor shares them.
#include "command/cancel_flag.h"

namespace quvix::command {

CancelFlags& ProcessCancelFlags() {
  static CancelFlags flags;
  return flags;
}

}  // namespace quvix::command

// The running program's cancel flag lives here so every bound method and processor shares it.
#include "command/cancel_flag.h"

namespace quvix::command {

CancelFlag& ProcessCancelFlag() {
  static CancelFlag flag;
  return flag;
}

}  // namespace quvix::command

#pragma once
// Task ids and lease tokens: random, so two enqueues never collide.
#include <string>

namespace quvix::platform::queue {

// A random UUID (version 4) in its 36-character text form; also used for lease tokens.
std::string NewTaskId();

}  // namespace quvix::platform::queue

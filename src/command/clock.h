#pragma once
// Local-time texts used in Redis keys and on screen.
#include <ctime>
#include <string>

namespace quvix::command {

// "20261215": the date part of per-day Redis keys.
std::string LocalDateKey(std::time_t when = std::time(nullptr));
// "2026-12-15 09:30:00"
std::string LocalDateTime(std::time_t when = std::time(nullptr));

}  // namespace quvix::command

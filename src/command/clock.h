#pragma once
// Local-time texts used in Redis keys and on screen, and the clock they are read from (tests set
// the day a batch runs on).
#include <ctime>
#include <string>
#include <string_view>

namespace quvix::command {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::time_t Now() const = 0;
};

// The system's time.
const Clock& SystemClock();

// "20261215": the date part of per-day Redis keys.
std::string LocalDateKey(std::time_t when = std::time(nullptr));
// "2026-12-15 09:30:00"
std::string LocalDateTime(std::time_t when = std::time(nullptr));

// The date a batch's keys live under: the one it carries, or today's for a batch written before
// batches carried it (or carrying something that is not a date).
std::string BatchDateKey(std::string_view carried, const Clock& clock);

}  // namespace quvix::command

// Local-time texts used in Redis keys and on screen, and the clock they are read from (tests set
// the day a batch runs on).
#include "command/clock.h"

#include <algorithm>

namespace quvix::command {

namespace {
std::string Format(std::time_t when, const char* pattern) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  size_t n = std::strftime(text, sizeof text, pattern, &local);
  return std::string(text, n);
}

class System final : public Clock {
 public:
  std::time_t Now() const override { return std::time(nullptr); }
};

bool IsDateKey(std::string_view text) {
  return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

const Clock& SystemClock() {
  static const System clock;
  return clock;
}

std::string LocalDateKey(std::time_t when) { return Format(when, "%Y%m%d"); }
std::string LocalDateTime(std::time_t when) { return Format(when, "%Y-%m-%d %H:%M:%S"); }

std::string BatchDateKey(std::string_view carried, const Clock& clock) {
  return IsDateKey(carried) ? std::string(carried) : LocalDateKey(clock.Now());
}

}  // namespace quvix::command

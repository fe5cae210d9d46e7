#include "command/clock.h"

namespace quvix::command {

namespace {
std::string Format(std::time_t when, const char* pattern) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  size_t n = std::strftime(text, sizeof text, pattern, &local);
  return std::string(text, n);
}
}  // namespace

std::string LocalDateKey(std::time_t when) { return Format(when, "%Y%m%d"); }
std::string LocalDateTime(std::time_t when) { return Format(when, "%Y-%m-%d %H:%M:%S"); }

}  // namespace quvix::command

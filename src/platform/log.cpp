// One log: a file per day under the log folder, every line echoed to standard output.
#include "platform/log.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <vector>

#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/ostream_sink.h>

namespace quvix::platform {

void InitLog(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::vector<spdlog::sink_ptr> sinks;
  // Buffered: a batch logs lines per photo, and two writes a line were much of its cost.
  sinks.push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(std::cout, false));
  if (!ec) {
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::daily_file_sink_mt>((folder / "quvix.log").string(), 0, 0));
    } catch (const spdlog::spdlog_ex& e) {
      // Still log to stdout; a read-only folder must not stop the program.
      sinks.front()->log(spdlog::details::log_msg("quvix", spdlog::level::warn, e.what()));
    }
  }
  auto logger = std::make_shared<spdlog::logger>("quvix", sinks.begin(), sinks.end());
  logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %v");
  logger->set_level(spdlog::level::debug);
  // Warnings and errors reach the disk at once; other lines within a second, or at FlushLog.
  logger->flush_on(spdlog::level::warn);
  spdlog::set_default_logger(logger);
  spdlog::flush_every(std::chrono::seconds(1));
}

void FlushLog() { spdlog::default_logger()->flush(); }

std::string MaskSecret(std::string_view secret) {
  if (secret.size() <= 10) return "***";
  return std::string(secret.substr(0, 5)) + "***" + std::string(secret.substr(secret.size() - 5));
}

}  // namespace quvix::platform

// Where svcpanel finds the servers it manages: fixed names under the folder
// that holds the svcpanel executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quvix::svcpanel {

inline constexpr std::string_view kMysqlProcessName = "mysqld";
inline constexpr std::string_view kRedisProcessName = "redis-server";

struct ServicePaths {
  std::filesystem::path folder;
  std::filesystem::path mysql_folder;   // folder/MySQL5.7.26
  std::filesystem::path mysql_ini;      // folder/MySQL5.7.26/my.ini
  std::filesystem::path mysql_program;  // folder/MySQL5.7.26/bin/mysqld
  std::filesystem::path redis_folder;   // folder/Redis-6.2.14
  std::filesystem::path redis_program;  // folder/Redis-6.2.14/redis-server
  // Passed relative: the Redis program runs with its own folder as working folder.
  std::string redis_conf_arg = "redis.conf";
};

ServicePaths PathsFor(const std::filesystem::path& folder);

// my.ini with every line that begins exactly with "basedir=" or "datadir="
// pointed at `mysql_folder` and its data folder ('/' separators, trailing '/').
// Other lines, and each line's ending, are kept byte for byte.
std::string RewriteMyIni(std::string_view text, const std::filesystem::path& mysql_folder);

// Applies RewriteMyIni to the file in place. Returns an error text, or
// nothing on success. The file is only written when a line changes.
std::optional<std::string> RewriteMyIniFile(const std::filesystem::path& ini,
                                            const std::filesystem::path& mysql_folder);

}  // namespace quvix::svcpanel

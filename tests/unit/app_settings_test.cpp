/*
 * Checks how settings text becomes the values the program runs with. YAML strings are parsed in
 * memory and passed to ReadAppSettings with a flag for multi-instance mode; the tests set that
 * flag by hand, while DecideFolderMode, which picks a mode from folder name and Redis database, is
 * tested on its own. The socket test carries on from the settings to SocketToTry, and it sets
 * XDG_RUNTIME_DIR for the whole process, putting it back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "command/app_settings.h"
#include "platform/local_socket.h"

namespace quvix::command {
namespace {

// In these cases 2, 5 and 10 count as numbered folders, while 0, 1 and 11 do not, nor does text
// such as 5a or -5. A numbered folder with another database, 5 with 4, is a mismatch; an ordinary
// folder goes with a differing one, as 1 with 7 shows.
TEST(FolderRule, NumberedFoldersMustMatchTheRedisDatabase) {
  const struct {
    const char* folder;
    int redis_db;
    FolderMode mode;
  } cases[] = {
      {"5", 5, FolderMode::MultiInstance},   {"5", 4, FolderMode::Mismatch},     {"2", 2, FolderMode::MultiInstance},
      {"10", 10, FolderMode::MultiInstance}, {"10", 0, FolderMode::Mismatch},    {"1", 1, FolderMode::Ordinary},
      {"1", 7, FolderMode::Ordinary},        {"11", 11, FolderMode::Ordinary},   {"abc", 5, FolderMode::Ordinary},
      {"5a", 5, FolderMode::Ordinary},       {"", 0, FolderMode::Ordinary},      {"0", 0, FolderMode::Ordinary},
      {"-5", 5, FolderMode::Ordinary},       {"quvix", 0, FolderMode::Ordinary},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecideFolderMode(c.folder, c.redis_db), c.mode) << c.folder << " / " << c.redis_db;
}

TEST(AppSettings, DefaultsWhenTheFileIsEmpty) {
  auto config = platform::Config::Parse("");
  ASSERT_TRUE(config.ok());
  AppSettings s = ReadAppSettings(*config, false);
  EXPECT_EQ(s.sse_port, 8891);
  EXPECT_EQ(s.worker_count, 3);
  EXPECT_EQ(s.settings_group, "upserver");
  EXPECT_EQ(s.version, "V6.68");
  EXPECT_EQ(s.redis.host, "127.0.0.1");
  EXPECT_EQ(s.redis.port, 6379);
  EXPECT_EQ(s.database.port, 3306);
  EXPECT_EQ(s.ui, UiMode::Window);
  EXPECT_FALSE(s.endpoints.erp.empty());
  EXPECT_EQ(s.endpoints.providers.size(), 5u);
}

// The same parsed file is read twice, so the flag alone makes the difference: 8891 and 3 without
// it, 9001 and 6 with it. The database number has to reach both redis_db and the connection
// options in redis.
TEST(AppSettings, PortAndWorkersComeFromTheFileOnlyInMultiInstanceMode) {
  auto config = platform::Config::Parse(R"(
systemini:
  sseport: 9001
  threadnum: 6
  ui: none
redis:
  default:
    address: localhost:7000
    db: 5
endpoints:
  erp: http://127.0.0.1:1234
  aliexpress_prefixes: [http://a/, http://b/]
)");
  ASSERT_TRUE(config.ok());
  AppSettings ordinary = ReadAppSettings(*config, false);
  EXPECT_EQ(ordinary.sse_port, 8891);
  EXPECT_EQ(ordinary.worker_count, 3);
  AppSettings multi = ReadAppSettings(*config, true);
  EXPECT_EQ(multi.sse_port, 9001);
  EXPECT_EQ(multi.worker_count, 6);
  EXPECT_EQ(multi.redis_db, 5);
  EXPECT_EQ(multi.redis.db, 5);
  EXPECT_EQ(multi.redis.port, 7000);
  EXPECT_EQ(multi.ui, UiMode::None);
  EXPECT_EQ(multi.endpoints.erp, "http://127.0.0.1:1234");
  EXPECT_EQ(multi.endpoints.aliexpress_prefixes, (std::vector<std::string>{"http://a/", "http://b/"}));
}

// Zero and negative seconds are raised to 1, so -4 gives 1 instead of a wait without end; absent
// keys give 5, 30 and 30.
TEST(AppSettings, DatabaseTimeoutsHaveDefaultsAndNeverMeanForever) {
  const struct {
    const char* yaml;
    int connect, read, write;
  } cases[] = {
      {"", 5, 30, 30},
      {"database:\n  default:\n    connect_timeout_s: 2\n    read_timeout_s: 90\n    write_timeout_s: 60\n", 2, 90, 60},
      {"database:\n  default:\n    connect_timeout_s: 0\n    read_timeout_s: -4\n    write_timeout_s: 0\n", 1, 1, 1},
  };
  for (const auto& c : cases) {
    auto config = platform::Config::Parse(c.yaml);
    ASSERT_TRUE(config.ok()) << c.yaml;
    const platform::DbOptions d = ReadAppSettings(*config, false).database;
    EXPECT_EQ(d.connect_timeout.count(), c.connect) << c.yaml;
    EXPECT_EQ(d.read_timeout.count(), c.read) << c.yaml;
    EXPECT_EQ(d.write_timeout.count(), c.write) << c.yaml;
  }
}

// A server on this machine is reached by the socket scripts/services opens for its port, unless
// the settings name one or none; a server elsewhere only by TCP.
TEST(AppSettings, LocalServersAreReachedByTheirSocket) {
  const char* was = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv below may invalidate the pointer from getenv; afterwards the pointer
  // serves only as a null check.
  const std::string kept = was ? was : "";
  ASSERT_EQ(setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1), 0);
  // An absent socket key derives the path from the port, 7000 giving quvix-redis-7000.sock. An
  // empty value differs from an absent one and turns the socket off, and a given path is used as
  // it stands.
  const struct {
    const char* yaml;
    const char* redis_socket;
    const char* database_socket;
  } cases[] = {
      {"", "/run/user/1000/quvix-redis-6379.sock", "/run/user/1000/quvix-mysql-3306.sock"},
      {"redis:\n  default:\n    address: localhost:7000\ndatabase:\n  default:\n    port: 23306\n",
       "/run/user/1000/quvix-redis-7000.sock", "/run/user/1000/quvix-mysql-23306.sock"},
      {"redis:\n  default:\n    address: 10.0.0.5:6379\ndatabase:\n  default:\n    host: db.lan\n", "", ""},
      {"redis:\n  default:\n    socket: \"\"\ndatabase:\n  default:\n    socket: /srv/my.sock\n", "", "/srv/my.sock"},
  };
  for (const auto& c : cases) {
    auto config = platform::Config::Parse(c.yaml);
    ASSERT_TRUE(config.ok()) << c.yaml;
    const AppSettings s = ReadAppSettings(*config, false);
    EXPECT_EQ(platform::SocketToTry(s.redis.socket, "redis", s.redis.host, s.redis.port), c.redis_socket) << c.yaml;
    EXPECT_EQ(platform::SocketToTry(s.database.socket, "mysql", s.database.host, s.database.port), c.database_socket)
        << c.yaml;
  }
  // A variable that was unset before is removed again, not left as an empty string.
  if (was) setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace quvix::command

/*
 * Loads the test settings once and turns them into connection options for Redis and the database.
 * Each option except the Redis password names its own fallback, so the tests can run against local
 * services with no settings file. It also makes leftover Unix socket files for tests that need
 * one.
 */
#pragma once
// Where the integration tests find their services: tests/test.yaml, named by QUVIX_TEST_CONFIG.
#include <cstdlib>
#include <string>
#include "support/build_paths.h"

#include "platform/config.h"
#include "platform/kv.h"

namespace quvix::testing {

inline const platform::Config& TestConfig() {
  static const platform::Config config = [] {
    // The variable wins over the file in the source tree. If loading fails, an empty Config is
    // kept for the whole run, and the getters' defaults apply.
    const char* path = std::getenv("QUVIX_TEST_CONFIG");
    auto loaded = platform::Config::Load(path ? std::string(path) : SourceDir() + "/tests/test.yaml");
    return loaded ? loaded.value() : platform::Config{};
  }();
  return config;
}

inline platform::KvOptions TestKvOptions() {
  const auto& c = TestConfig();
  return platform::KvOptionsFromAddress(c.GetString("redis.default.address", "127.0.0.1:26379"),
                                        static_cast<int>(c.GetInt("redis.default.db", 1)),
                                        c.GetString("redis.default.pass"));
}

}  // namespace quvix::testing

#include "platform/db.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace quvix::testing {

// A socket file nobody listens on, as a crashed server leaves behind.
inline bool MakeStaleSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Using >= keeps one byte for the terminating zero, which the copy below includes.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  // Closing the descriptor does not remove the file that bind created, and that leftover is the
  // point.
  if (fd >= 0) close(fd);
  return bound;
}

inline platform::DbOptions TestDbOptions() {
  const auto& c = TestConfig();
  platform::DbOptions o;
  o.host = c.GetString("database.default.host", "127.0.0.1");
  o.port = static_cast<int>(c.GetInt("database.default.port", 23306));
  o.user = c.GetString("database.default.user", "quvix");
  o.password = c.GetString("database.default.pass", "quvix");
  o.database = c.GetString("database.default.name", "quvix_test");
  return o;
}

}  // namespace quvix::testing

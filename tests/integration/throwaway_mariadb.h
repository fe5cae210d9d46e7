#pragma once
// A MariaDB server of our own on a free port, for tests that stop and start it: the shared test
// server stays up for every other test, whatever happens here.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include "support/build_paths.h"

#include "integration/queue_helpers.h"
#include "integration/test_env.h"
#include "platform/crypto.h"
#include "platform/db.h"

namespace quvix::testing {

class ThrowawayMariaDb {
 public:
  ThrowawayMariaDb() {
    dir_ = std::filesystem::temp_directory_path() / ("quvix-mariadb-" + platform::RandomToken().substr(0, 8));
    std::filesystem::create_directories(dir_);
    port_ = FreeLocalPort();
    // Unix socket paths are limited to about 100 bytes.
    socket_ = "/tmp/quvix-mdb-" + std::to_string(port_) + ".sock";
  }
  ~ThrowawayMariaDb() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ThrowawayMariaDb(const ThrowawayMariaDb&) = delete;
  ThrowawayMariaDb& operator=(const ThrowawayMariaDb&) = delete;

  // Data folder, server, and the test database with its user and the schema; false on failure
  // (the server's log is in log()).
  bool Create() {
    const std::string install = "mariadb-install-db --no-defaults --user=root --datadir=" + Data() +
                                " --auth-root-authentication-method=socket --skip-test-db" + kSmall + " >" +
                                (dir_ / "install.log").string() + " 2>&1";
    if (std::system(install.c_str()) != 0 || !Start()) return false;
    const auto o = TestDbOptions();
    const std::string provision = "CREATE DATABASE `" + o.database +
                                  "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;"
                                  "CREATE USER '" +
                                  o.user + "'@'127.0.0.1' IDENTIFIED BY '" + o.password +
                                  "';"
                                  "GRANT ALL ON `" +
                                  o.database + "`.* TO '" + o.user + "'@'127.0.0.1';";
    const auto provision_file = dir_ / "provision.sql";
    std::ofstream(provision_file) << provision;
    return Root("< " + provision_file.string()) && Root(o.database + " < " + SourceDir() + "/db/schema.sql");
  }

  bool Start() {
    const std::string command = "mariadbd --no-defaults --user=root --datadir=" + Data() + " --socket=" + socket_ +
                                " --pid-file=" + (dir_ / "mariadbd.pid").string() + " --port=" + std::to_string(port_) +
                                " --bind-address=127.0.0.1 --skip-name-resolve --character-set-server=utf8mb4"
                                " --collation-server=utf8mb4_unicode_ci --log-error=" +
                                log().string() + kSmall + " >/dev/null 2>&1 &";
    if (std::system(command.c_str()) != 0) return false;
    return WaitUntil([&] { return Root("-e 'SELECT 1'"); }, 30s);
  }

  // Returns once the server has shut down.
  void Stop() {
    const std::string command = "mariadb-admin --no-defaults --socket=" + socket_ + " -uroot shutdown >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    WaitUntil([&] { return !std::filesystem::exists(dir_ / "mariadbd.pid"); }, 30s);
  }

  // The test database's options, pointed at this server.
  platform::DbOptions Options() const {
    platform::DbOptions o = TestDbOptions();
    o.port = port_;
    return o;
  }
  int port() const { return port_; }
  std::filesystem::path log() const { return dir_ / "mariadbd.err"; }

 private:
  // Small buffers and logs: quick to create, light on a shared machine.
  static constexpr const char* kSmall = " --innodb-buffer-pool-size=16M --innodb-log-file-size=4M";

  std::string Data() const { return (dir_ / "data").string(); }

  bool Root(const std::string& arguments) const {
    const std::string command =
        "mariadb --no-defaults --socket=" + socket_ + " -uroot " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  std::filesystem::path dir_;
  int port_ = 0;
  std::string socket_;
};

}  // namespace quvix::testing

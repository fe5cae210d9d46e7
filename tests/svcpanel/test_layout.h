// A svcpanel folder laid out in a temporary directory, with its own ports,
// and small probes for the servers started in it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "service_paths.h"

namespace quvix::svcpanel::testing {

namespace fs = std::filesystem;

struct LayoutOptions {
  bool redis_program = true;  // Redis-6.2.14/redis-server -> the real redis-server
  bool mysql_program = true;  // MySQL5.7.26/bin/mysqld -> the real mariadbd
  bool mysql_ini = true;
  bool mysql_data = false;  // run mariadb-install-db into MySQL5.7.26/data
};

class Layout {
 public:
  explicit Layout(LayoutOptions options = {});
  ~Layout();  // ends every server started from this folder, removes it
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  const fs::path& root() const { return root_; }
  const ServicePaths& paths() const { return paths_; }
  int redis_port() const { return redis_port_; }
  int mysql_port() const { return mysql_port_; }

  void WriteRedisConf(const std::string& extra = {}) const;
  void WriteMyIni(const std::string& extra = {}) const;

 private:
  fs::path root_;
  ServicePaths paths_;
  int redis_port_ = 0;
  int mysql_port_ = 0;
};

fs::path MakeTempDir(const std::string& tag);
std::string ReadFile(const fs::path& p);
void WriteFile(const fs::path& p, const std::string& text);
int FreePort();

// The answer to PING on 127.0.0.1:port, or "" when nothing answers.
std::string RedisPing(int port);
// The server version in the MySQL greeting on 127.0.0.1:port, or "".
std::string MysqlGreeting(int port);

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);
bool ProcessAlive(int pid);  // exists and is not a zombie

}  // namespace quvix::svcpanel::testing

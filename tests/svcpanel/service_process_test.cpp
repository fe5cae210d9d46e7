// Start and stop against real redis-server and mariadbd processes, each test
// in its own folder on its own ports. Lookups are limited to that folder so
// servers that belong to anyone else are never touched.
#include <gtest/gtest.h>

#include <ostream>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/process_control.h"
#include "service_controller.h"
#include "test_layout.h"

namespace quvix::svcpanel {
namespace {

using namespace std::chrono_literals;
using testing::Layout;
using testing::LayoutOptions;

ControllerOptions Scoped() {
  ControllerOptions o;
  o.own_folder_only = true;
  return o;
}

// pid, process group and session of a process, from /proc/<pid>/stat.
struct Group {
  int pgrp = 0, session = 0;
};
Group GroupOf(int pid) {
  const std::string stat = testing::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  Group g;
  char state = 0;
  int ppid = 0;
  std::sscanf(stat.c_str() + stat.rfind(')') + 1, " %c %d %d %d", &state, &ppid, &g.pgrp, &g.session);
  return g;
}

TEST(RedisService, StartRunsTheServerAndStopEndsIt) {
  Layout layout;
  const auto os = os::MakeProcessControl();
  ServiceController ctl(layout.paths(), *os, Scoped());
  EXPECT_FALSE(ctl.RedisRunning());

  const ActionResult started = ctl.StartRedis();
  EXPECT_TRUE(started.running);
  EXPECT_EQ(started.toast, "");
  EXPECT_TRUE(testing::WaitFor([&] { return testing::RedisPing(layout.redis_port()) == "+PONG"; }, 5s));
  const auto pids = os->Find("redis-server", layout.root());
  ASSERT_EQ(pids.size(), 1u);
  // Its own session and process group, so it outlives svcpanel; started in
  // its own folder, where the relative redis.conf and the append-only file live.
  EXPECT_EQ(GroupOf(pids[0]).session, pids[0]);
  EXPECT_EQ(GroupOf(pids[0]).pgrp, pids[0]);
  EXPECT_TRUE(
      testing::WaitFor([&] { return std::filesystem::exists(layout.paths().redis_folder / "appendonlydir"); }, 5s));

  // Pressing "启动" again does nothing.
  const ActionResult again = ctl.StartRedis();
  EXPECT_TRUE(again.running);
  EXPECT_EQ(again.toast, "");
  EXPECT_EQ(os->Find("redis-server", layout.root()), pids);

  const ActionResult stopped = ctl.StopRedis();
  EXPECT_FALSE(stopped.running);
  EXPECT_EQ(stopped.toast, "");
  EXPECT_FALSE(testing::ProcessAlive(pids[0]));
  EXPECT_EQ(testing::RedisPing(layout.redis_port()), "");

  // Pressing "停止" when nothing runs does nothing.
  const ActionResult idle = ctl.StopRedis();
  EXPECT_FALSE(idle.running);
  EXPECT_EQ(idle.toast, "");
}

TEST(RedisService, StopEndsEveryProcessOfThatName) {
  Layout layout;
  // Two servers started by hand, daemonised, so they are not our children.
  std::vector<int> ports{testing::FreePort(), testing::FreePort()};
  for (int port : ports) {
    const std::string p = std::to_string(port);
    const std::string cmd = layout.paths().redis_program.string() + " --port " + p +
                            " --bind 127.0.0.1 --daemonize yes --dir " + layout.root().string() + " --pidfile " +
                            (layout.root() / ("r" + p + ".pid")).string() + " --logfile " +
                            (layout.root() / ("r" + p + ".log")).string() + " --save ''";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  for (int port : ports) {
    ASSERT_TRUE(testing::WaitFor([&] { return testing::RedisPing(port) == "+PONG"; }, 5s)) << port;
  }
  const auto os = os::MakeProcessControl();
  ServiceController ctl(layout.paths(), *os, Scoped());
  const auto pids = os->Find("redis-server", layout.root());
  ASSERT_EQ(pids.size(), 2u);

  const ActionResult stopped = ctl.StopRedis();
  EXPECT_FALSE(stopped.running);
  EXPECT_EQ(stopped.toast, "");
  for (int pid : pids) EXPECT_FALSE(testing::ProcessAlive(pid)) << pid;
  for (int port : ports) EXPECT_EQ(testing::RedisPing(port), "") << port;
}

struct RedisFailure {
  const char* name;
  // Prepares the layout's Redis program or configuration.
  void (*prepare)(const Layout&);
  std::string toast;
};

void PrintTo(const RedisFailure& c, std::ostream* os) { *os << c.name; }

class RedisStartFailure : public ::testing::TestWithParam<RedisFailure> {};

TEST_P(RedisStartFailure, ReportsByToastAndShowsStopped) {
  Layout layout(LayoutOptions{.redis_program = false});
  GetParam().prepare(layout);
  const auto os = os::MakeProcessControl();
  ServiceController ctl(layout.paths(), *os, Scoped());
  const ActionResult r = ctl.StartRedis();
  EXPECT_FALSE(r.running);
  EXPECT_EQ(r.toast, GetParam().toast);
  EXPECT_TRUE(os->Find("redis-server", layout.root()).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, RedisStartFailure,
                         ::testing::Values(
                             // The server rejects its configuration and exits with 1.
                             RedisFailure{"config_refused",
                                          [](const Layout& l) {
                                            std::filesystem::create_symlink(SVCPANEL_REDIS_SERVER,
                                                                            l.paths().redis_program);
                                            l.WriteRedisConf("no-such-directive yes\n");
                                          },
                                          "进程已退出，代码: 1"},
                             // No execute permission: the process cannot be created at all.
                             RedisFailure{"not_executable",
                                          [](const Layout& l) {
                                            testing::WriteFile(l.paths().redis_program, "not a program\n");
                                            ::chmod(l.paths().redis_program.c_str(), 0644);
                                          },
                                          "启动失败！错误代码: 13 (Permission denied)"},
                             // Starts and stays, but under another name: no "redis-server" is found.
                             RedisFailure{"runs_under_another_name",
                                          [](const Layout& l) {
                                            testing::WriteFile(l.paths().redis_program, "#!/bin/sh\nexec sleep 3\n");
                                            ::chmod(l.paths().redis_program.c_str(), 0755);
                                          },
                                          "启动异常：进程已退出"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(MysqlService, StartRunsTheServerAndStopEndsIt) {
  Layout layout(LayoutOptions{.mysql_data = true});
  // What window creation does first: point my.ini at this folder.
  ASSERT_EQ(RewriteMyIniFile(layout.paths().mysql_ini, layout.paths().mysql_folder), std::nullopt);
  const auto os = os::MakeProcessControl();
  ServiceController ctl(layout.paths(), *os, Scoped());
  EXPECT_FALSE(ctl.MysqlRunning());

  const ActionResult started = ctl.StartMysql();
  EXPECT_TRUE(started.running) << started.toast << "\n"
                               << testing::ReadFile(layout.paths().mysql_folder / "mysqld.err");
  EXPECT_EQ(started.toast, "");
  ASSERT_TRUE(testing::WaitFor([&] { return !testing::MysqlGreeting(layout.mysql_port()).empty(); }, 30s))
      << testing::ReadFile(layout.paths().mysql_folder / "mysqld.err");
  EXPECT_NE(testing::MysqlGreeting(layout.mysql_port()).find("MariaDB"), std::string::npos);
  const auto pids = os->Find("mysqld", layout.root());
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_EQ(GroupOf(pids[0]).session, pids[0]);

  const ActionResult again = ctl.StartMysql();
  EXPECT_TRUE(again.running);
  EXPECT_EQ(again.toast, "");
  EXPECT_EQ(os->Find("mysqld", layout.root()), pids);

  const ActionResult stopped = ctl.StopMysql();
  EXPECT_FALSE(stopped.running);
  EXPECT_EQ(stopped.toast, "");
  EXPECT_FALSE(testing::ProcessAlive(pids[0]));
  EXPECT_EQ(testing::MysqlGreeting(layout.mysql_port()), "");
  // SIGTERM is a clean shutdown: the server says so in its log.
  EXPECT_NE(testing::ReadFile(layout.paths().mysql_folder / "mysqld.err").find("Shutdown complete"), std::string::npos);

  const ActionResult idle = ctl.StopMysql();
  EXPECT_FALSE(idle.running);
  EXPECT_EQ(idle.toast, "");
}

TEST(MysqlService, MissingProgramOrConfiguration) {
  for (const bool program : {false, true}) {
    Layout layout(LayoutOptions{.mysql_program = program, .mysql_ini = !program});
    const auto os = os::MakeProcessControl();
    ServiceController ctl(layout.paths(), *os, Scoped());
    const ActionResult r = ctl.StartMysql();
    EXPECT_FALSE(r.running);
    EXPECT_EQ(r.toast, "配置文件或程序不存在！[" + layout.paths().mysql_program.string() + "]");
  }
}

TEST(MysqlService, ServerThatRefusesItsConfigurationIsNotShownRunning) {
  Layout layout;
  layout.WriteMyIni("no-such-option=1\r\n");
  ASSERT_EQ(RewriteMyIniFile(layout.paths().mysql_ini, layout.paths().mysql_folder), std::nullopt);
  // Without its data folder the server gives up at once. An unknown option alone is only refused
  // after the storage engine has started, which on a busy machine can look like a running server.
  std::filesystem::remove_all(layout.paths().mysql_folder / "data");
  const auto os = os::MakeProcessControl();
  ServiceController ctl(layout.paths(), *os, Scoped());
  const ActionResult r = ctl.StartMysql();
  EXPECT_FALSE(r.running);
  EXPECT_TRUE(r.toast.starts_with("进程已退出，代码: ")) << r.toast;
  EXPECT_NE(r.toast, "进程已退出，代码: 0");
  EXPECT_TRUE(os->Find("mysqld", layout.root()).empty());
}

}  // namespace
}  // namespace quvix::svcpanel

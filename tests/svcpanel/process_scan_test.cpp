// Finding processes by name, against a made-up process table.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "os/process_control.h"
#include "test_layout.h"

namespace quvix::svcpanel {
namespace {

namespace fs = std::filesystem;
using testing::MakeTempDir;
using testing::WriteFile;

// One row of the made-up table; SetUp turns it into a folder named after the pid, holding comm,
// stat and cmdline files.
struct FakeProcess {
  int pid;
  std::string comm;
  char state;
  std::string cmdline;  // NUL-separated
};

// A command line as /proc shows it: every argument ends with a NUL.
std::string Args(std::initializer_list<std::string> args) {
  std::string out;
  // The NUL is pushed as a single character because appending the literal "\0" would add nothing.
  // Args({"a", "bc"}) gives five bytes: a, NUL, b, c, NUL.
  for (const auto& a : args) out.append(a).push_back('\0');
  return out;
}

class ProcessScan : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir("proc");
    const std::vector<FakeProcess> table{
        {101, "redis-server", 'S', Args({"/opt/panel/Redis-6.2.14/redis-server 127.0.0.1:6379"})},
        {102, "Redis-Server", 'R', Args({"/usr/bin/redis-server", "--port", "7000"})},
        {103, "redis-server", 'Z', ""},  // ended, not yet reaped
        {104, "redis-serverX", 'S', Args({"/opt/panel/x"})},
        {105, "mysqld", 'S',
         Args({"/opt/panel/MySQL5.7.26/bin/mysqld", "--defaults-file=/opt/panel/MySQL5.7.26/my.ini"})},
        {106, "mysqld", 'D', Args({"/opt/panel-old/MySQL5.7.26/bin/mysqld"})},
        {107, "mariadbd", 'S', Args({"/usr/sbin/mariadbd"})},
        // The comm may hold spaces and parentheses; stat is read from the last ')'.
        {108, "my (odd) name", 'S', ""},
    };
    for (const auto& p : table) {
      const fs::path dir = root_ / std::to_string(p.pid);
      fs::create_directories(dir);
      WriteFile(dir / "comm", p.comm + "\n");
      // The state is the first field after the name. For pid 108 the line begins "108 (my (odd)
      // name) S 1", so cutting at the first ')' would leave " name) S" and lose the state.
      WriteFile(dir / "stat", std::to_string(p.pid) + " (" + p.comm + ") " + p.state +
                                  " 1 100 100 0 -1 4194560 10 0 0 0 7 3 0 0 20 0 1 0 500\n");
      // The string is written by its length, so the NULs between arguments reach the file.
      WriteFile(dir / "cmdline", p.cmdline);
    }
    // Like "uptime" below, an entry whose name is not a pid, which the scan has to pass over.
    fs::create_directories(root_ / "self");
    fs::create_directories(root_ / "999");  // vanished between listing and reading
    WriteFile(root_ / "uptime", "1.0 1.0\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(ProcessScan, MatchesNameIgnoringCaseAndSkipsZombies) {
  struct Case {
    const char* name;
    const char* under;
    std::vector<int> expected;
  };
  // An empty "under" means no folder limit. Vectors compare element by element, so pids must come
  // back in ascending order whatever order the folder is listed in. With "/opt/panel", pid 102
  // drops out because it runs from /usr/bin, while 101 must match although its path and address
  // share one argument, split by a space.
  const std::vector<Case> cases{
      {"redis-server", "", {101, 102}},
      {"REDIS-SERVER", "", {101, 102}},
      {"redis", "", {}},  // whole names only
      {"mysqld", "", {105, 106}},
      {"mariadbd", "", {107}},
      {"my (odd) name", "", {108}},
      {"redis-server", "/opt/panel", {101}},
      {"mysqld", "/opt/panel", {105}},  // /opt/panel-old is not inside /opt/panel
      {"mysqld", "/opt/panel/", {105}},
      {"mysqld", "/elsewhere", {}},
  };
  // The fake root takes the place of /proc, so real processes on the machine cannot affect the
  // results.
  const auto os = os::MakeProcessControl(root_);
  for (const Case& c : cases) {
    EXPECT_EQ(os->Find(c.name, c.under), c.expected) << c.name << " under '" << c.under << "'";
  }
}

TEST_F(ProcessScan, MissingProcessTableFindsNothing) {
  // A root that does not exist has to give an empty result, not an exception.
  const auto os = os::MakeProcessControl(root_ / "absent");
  EXPECT_TRUE(os->Find("redis-server", {}).empty());
}

}  // namespace
}  // namespace quvix::svcpanel

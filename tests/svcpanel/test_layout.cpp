/*
 * Builds a throwaway program folder for the tests and provides the probes that watch servers run
 * from it. Layout creates the folder, links in the server programs and writes configurations on
 * ports picked beforehand; its destructor ends what still runs from there and then deletes the
 * folder. RedisPing and MysqlGreeting connect over loopback and return an empty string when no
 * usable answer comes, so a test can poll them through WaitFor. ProcessAlive looks at /proc
 * instead, which tells whether a process is gone and not merely silent.
 */
#include "test_layout.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "os/process_control.h"

namespace quvix::svcpanel::testing {

namespace {

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Limits each read to two seconds, so a server that accepts but stays silent gives a failed read
  // instead of a hanging test.
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

fs::path MakeTempDir(const std::string& tag) {
  std::string tmpl = (fs::temp_directory_path() / ("svcpanel-" + tag + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place, which is why the template is a writable string and
  // holds the real path afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return fs::canonical(tmpl);
}

// A file that cannot be opened reads as an empty string; ProcessAlive relies on this for a pid
// that no longer exists.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode writes "\r\n" and NUL bytes unchanged. The parent folder must already exist.
void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// The port in addr stays 0, which asks the kernel to choose a free one; getsockname then reads the
// choice back in network byte order. The socket is closed so that a server can bind the port.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string RedisPing(int port) {
  const int fd = Connect(port);
  if (fd < 0) return {};
  // Redis accepts a plain text line as a command. It answers "+PONG\r\n", and the trimming below
  // leaves "+PONG".
  const std::string ping = "PING\r\n";
  std::string answer;
  if (::write(fd, ping.data(), ping.size()) == static_cast<ssize_t>(ping.size())) {
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) answer.assign(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  return answer;
}

std::string MysqlGreeting(int port) {
  const int fd = Connect(port);
  if (fd < 0) return {};
  char buf[256];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  // 4-byte packet header, protocol version 10, then the NUL-terminated version.
  if (n < 6 || buf[4] != 10) return {};
  // The search for the NUL is bounded by what arrived: with n = 80, at most 75 bytes after the
  // first five are examined.
  return std::string(buf + 5, ::strnlen(buf + 5, static_cast<std::size_t>(n - 5)));
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so it is checked at least once even with a zero
  // limit, and once more after the last sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool ProcessAlive(int pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  // In "12 (x) S 1" the state sits two places after the last ')'. A zombie counts as not alive,
  // since it has ended and merely waits to be reaped.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// paths_ is built from root_, so root_ must stay declared before it in the class: members are
// initialised in declaration order, not in the order written here.
Layout::Layout(LayoutOptions options)
    : root_(MakeTempDir("layout")), paths_(PathsFor(root_)), redis_port_(FreePort()), mysql_port_(FreePort()) {
  fs::create_directories(paths_.redis_folder);
  fs::create_directories(paths_.mysql_program.parent_path());
  fs::create_directories(paths_.mysql_folder / "data");
  if (options.redis_program) fs::create_symlink(SVCPANEL_REDIS_SERVER, paths_.redis_program);
  // Linux takes a process's comm from the last part of the path given to exec. Through this link
  // the MariaDB server shows up as "mysqld", the name that the lookups search for.
  if (options.mysql_program) fs::create_symlink(SVCPANEL_MARIADBD, paths_.mysql_program);
  WriteRedisConf();
  if (options.mysql_ini) WriteMyIni();
  if (options.mysql_data) {
    const std::string cmd = std::string(SVCPANEL_MARIADB_INSTALL_DB) +
                            " --no-defaults --user=root --auth-root-authentication-method=normal"
                            " --skip-test-db --datadir=" +
                            (paths_.mysql_folder / "data").string() + " >" + (root_ / "install-db.log").string() +
                            " 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("mariadb-install-db failed: " + cmd);
  }
}

Layout::~Layout() {
  // Whatever a test left running from this folder, and only that.
  auto os = os::MakeProcessControl();
  // Servers have to end before the folder is deleted, or they could still be writing into it.
  for (const char* name : {"redis-server", "mysqld"}) {
    const auto pids = os->Find(name, root_);
    if (!pids.empty()) os->Terminate(pids, std::chrono::seconds(10), {});
  }
  // The error_code overload keeps a failed removal from throwing, which would end the program from
  // inside a destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

// "dir ./" is relative to the server's working directory, so the append-only data lands wherever
// the server was started. The extra text comes last and must bring its own line ending.
void Layout::WriteRedisConf(const std::string& extra) const {
  WriteFile(paths_.redis_folder / "redis.conf",
            "bind 127.0.0.1\n"
            "port " +
                std::to_string(redis_port_) +
                "\n"
                "dir ./\n"
                "appendonly yes\n"
                "appendfsync everysec\n"
                "maxmemory-policy noeviction\n"
                "daemonize no\n" +
                extra);
}

// basedir and datadir name a folder outside this layout, so RewriteMyIniFile has to run before a
// server can start from this file. Socket, pid file and log already lie in the layout's own
// folder, which keeps parallel layouts apart.
void Layout::WriteMyIni(const std::string& extra) const {
  const std::string dir = paths_.mysql_folder.string();
  WriteFile(paths_.mysql_ini,
            "[mysqld]\r\n"
            "basedir=C:/somewhere/else/\r\n"
            "datadir=C:/somewhere/else/data/\r\n"
            "port=" +
                std::to_string(mysql_port_) +
                "\r\n"
                "bind-address=127.0.0.1\r\n"
                "socket=" +
                dir +
                "/mysql.sock\r\n"
                "pid-file=" +
                dir +
                "/mysqld.pid\r\n"
                "log-error=" +
                dir +
                "/mysqld.err\r\n"
                "lc-messages-dir=/usr/share/mariadb\r\n"
                "user=root\r\n"
                "skip-name-resolve\r\n" +
                extra);
}

}  // namespace quvix::svcpanel::testing

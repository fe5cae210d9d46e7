/*
 * Starts the real server program in folders of a chosen name and judges it from outside: by its
 * exit code, printed output, loaded libraries, HTTP answers and database rows. The start-up tests
 * launch their own processes, and a fake browser on the PATH records which address a launch opens.
 * The LocalApi tests share one running server and its token. Several tests use port 28891 and the
 * same database, so they depend on each server being gone before the next one starts.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "integration/server_process.h"
#include "platform/db.h"

namespace quvix::testing {
namespace {

using namespace std::chrono_literals;

// Multi-instance mode, so these servers keep off the fixed ordinary port.
const ServerConfig kOwnPort{.redis_db = 3, .sseport = 28891};
// The line printed when a numbered folder and the configured Redis database disagree.
constexpr const char* kFolderMessage = "-----程序多开---文件夹名称必须和数据库一致-----";

// Tries the condition before looking at the clock, so it runs at least once even with a wait of
// zero. The condition itself is not interrupted: a slow one can carry the call past the limit.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds wait = 10s) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A port counts as taken when something answers HTTP on it, whatever the status. A listener that
// accepts but does not speak HTTP looks free. The connection timeout is 200000 microseconds, or
// 0.2 s.
bool PortFree(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(0, 200000);
  return !client.Get("/");
}

TEST(StartUp, MultiInstanceFolderMustMatchTheRedisDatabase) {
  {
    // Folder 5 and Redis database 5 match, so the configured port and thread count are used.
    ServerProcess server("5", {.redis_db = 5, .sseport = 28895, .threadnum = 4});
    ASSERT_TRUE(server.WaitUntilServing(28895)) << server.Output();
    EXPECT_EQ(Call(28895, server.Token(), "GetSSEPort"), "28895");
    EXPECT_NE(server.Output().find("工作线程 4, 多开模式"), std::string::npos) << server.Output();
  }
  {
    // The database port is unusable: had the program touched the database, it would say so.
    ServerProcess server("5", {.redis_db = 4, .sseport = 28895, .db_port = 1});
    // Folder 5 with database 4 is a mismatch: the program ends with code 1 before it reaches the
    // database.
    EXPECT_EQ(server.WaitForExit(10s), 1);
    EXPECT_NE(server.Output().find(kFolderMessage), std::string::npos) << server.Output();
    EXPECT_EQ(server.Output().find("清除店铺启用状态"), std::string::npos) << server.Output();
  }
}

// Folders 1, 11 and abc do not match database 7, yet they are no error. The configured port 28897
// and 9 threads are ignored in favour of 8891 and 3.
TEST(StartUp, OtherFoldersRunInOrdinaryModeOnTheFixedPort) {
  // The configuration cannot move this mode to another port, so a busy 8891 leaves nothing to
  // test.
  if (!PortFree(8891)) GTEST_SKIP() << "port 8891 is taken by another program on this machine";
  for (const char* folder : {"1", "11", "abc"}) {
    ServerProcess server(folder, {.redis_db = 7, .sseport = 28897, .threadnum = 9});
    ASSERT_TRUE(server.WaitUntilServing(8891)) << folder << "\n" << server.Output();
    EXPECT_EQ(Call(8891, server.Token(), "GetSSEPort"), "8891") << folder;
    EXPECT_NE(server.Output().find("端口 8891, 工作线程 3\n"), std::string::npos) << server.Output();
  }
}

TEST(StartUp, NoShopIsActiveAfterARestart) {
  platform::DbPool db(TestDbOptions());
  ASSERT_TRUE(db.Exec("DELETE FROM fa_shop").ok());
  // The switched-on shop must be in the table before the server starts, because the start itself
  // clears the flag.
  ASSERT_TRUE(db.Insert("fa_shop", {{"shop_name", std::string("a")}, {"isnowused", int64_t{1}}}).ok());
  ServerProcess server("3", kOwnPort);
  ASSERT_TRUE(server.WaitUntilServing(28891)) << server.Output();
  auto rows = db.Query("SELECT SUM(isnowused) AS active FROM fa_shop");
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows->front().Int("active"), 0);
}

// A stand-in for xdg-open that records the address it was given.
class FakeBrowser {
 public:
  // Writes a small shell script that appends its first argument to the file "opened". The stream
  // is a temporary, closed at the end of its statement, so the script is complete before it is
  // made executable. The random part of the folder name keeps two objects apart.
  FakeBrowser() {
    dir_ = std::filesystem::temp_directory_path() / ("quvix-browser-" + platform::RandomToken().substr(0, 8));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << (dir_ / "opened").string() << "'\n";
    std::filesystem::permissions(dir_ / "xdg-open", std::filesystem::perms::owner_all);
  }
  ~FakeBrowser() {
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The fake folder comes first so its xdg-open is found before a real one; the rest of the PATH
  // stays for the other programs. PATH has to be set in the test's own environment.
  std::string path() const { return dir_.string() + ":" + std::getenv("PATH"); }
  // Gives the first address recorded, or an empty string while the file does not exist yet. Later
  // addresses are not looked at.
  std::string Opened() const {
    std::ifstream in(dir_ / "opened");
    std::string line;
    std::getline(in, line);
    return line;
  }

 private:
  std::filesystem::path dir_;
};

// One way to launch the program, given by its ui setting and its display, and whether that launch
// should open the page in a browser.
struct LaunchCase {
  const char* name;
  const char* ui;
  const char* display;  // "" unsets DISPLAY
  bool opens_browser;
};

// A launch of the case's kind on the shared port, with the fake browser first on its PATH.
ServerProcess Launch(const LaunchCase& c, const FakeBrowser& browser) {
  ServerConfig config = kOwnPort;
  config.ui = c.ui;
  ServerExtras extras;
  // WAYLAND_DISPLAY is cleared in each case, so a Wayland session on the test machine cannot pass
  // for a display when DISPLAY is unset.
  extras.env = {{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", ""}, {"PATH", browser.path()}};
  return ServerProcess("3", config, {}, extras);
}

// Launches that open no window of their own.
const LaunchCase kHeadless[] = {
    {"none", "none", ":99", false},
    {"browser", "browser", ":99", true},
    {"window without a display", "window", "", false},
};

TEST(StartUp, WithoutAWindowNoQtOrPictureLibraryIsLoaded) {
  for (const auto& c : kHeadless) {
    // A new recorder for each case, so an address opened by an earlier launch cannot satisfy this
    // one.
    FakeBrowser browser;
    ServerProcess server = Launch(c, browser);
    ASSERT_TRUE(server.WaitUntilServing(28891)) << c.name << "\n" << server.Output();
    const std::string maps = server.Maps();
    // Shows that the memory map was really read. With an empty map the checks for absent libraries
    // below would pass without proving anything.
    ASSERT_NE(maps.find("libc.so"), std::string::npos) << c.name;
    EXPECT_EQ(maps.find("libQt"), std::string::npos) << c.name;
    EXPECT_EQ(maps.find("libquvix_desktop"), std::string::npos) << c.name;
    // Pictures are loaded on the first one read, not at start.
    EXPECT_EQ(maps.find("libvips"), std::string::npos) << c.name;
    if (c.opens_browser) {
      // The browser may be started after the port begins to answer, so its record is waited for.
      ASSERT_TRUE(WaitFor([&] { return !browser.Opened().empty(); })) << c.name;
      EXPECT_EQ(browser.Opened(), "http://127.0.0.1:28891/?token=" + server.Token()) << c.name;
    }
  }
}

TEST(StartUp, ASecondLaunchWithoutAWindowHandsOverAndTouchesNothing) {
  platform::DbPool db(TestDbOptions());
  // This copy must run through the whole loop: the later launches find it on the port and hand
  // over to it.
  ServerProcess first("3", kOwnPort);
  ASSERT_TRUE(first.WaitUntilServing(28891)) << first.Output();
  const std::string token = first.Token();
  const std::string address = "http://127.0.0.1:28891/?token=" + token;
  // The seller has switched a shop on in the running copy.
  ASSERT_TRUE(db.Exec("DELETE FROM fa_shop").ok());
  // Inserted after the first copy is serving, since its own start would have cleared the flag. A
  // later launch that did its start-up work would clear it too, and the sum at the end would be 0
  // instead of 1.
  ASSERT_TRUE(db.Insert("fa_shop", {{"shop_name", std::string("a")}, {"isnowused", int64_t{1}}}).ok());

  std::vector<LaunchCase> cases(std::begin(kHeadless), std::end(kHeadless));
  // The running copy has no window to show: the page opens in the browser instead.
  cases.push_back({"window, running copy headless", "window", ":99", true});
  for (const auto& c : cases) {
    FakeBrowser browser;
    ServerProcess second = Launch(c, browser);
    // Handing over is a success, so the second process ends by itself with code 0.
    EXPECT_EQ(second.WaitForExit(15s), 0) << c.name << "\n" << second.Output();
    const std::string output = second.Output();
    EXPECT_NE(output.find("程序已在运行"), std::string::npos) << c.name << "\n" << output;
    EXPECT_NE(output.find("界面地址: " + address), std::string::npos) << c.name << "\n" << output;
    // Neither the line about clearing the active shop nor the one about the task service may
    // appear: both belong to a full start.
    EXPECT_EQ(output.find("清除店铺启用状态"), std::string::npos) << c.name << "\n" << output;
    EXPECT_EQ(output.find("任务服务已启动"), std::string::npos) << c.name << "\n" << output;
    // The second copy uses the running copy's token and writes none in its own folder.
    EXPECT_FALSE(std::filesystem::exists(second.dir() / ".quvix-token")) << c.name;
    // The result is not checked here, because after a timeout the next comparison fails and shows
    // what was recorded.
    if (c.opens_browser) WaitFor([&] { return !browser.Opened().empty(); });
    EXPECT_EQ(browser.Opened(), c.opens_browser ? address : "") << c.name;
  }
  auto rows = db.Query("SELECT SUM(isnowused) AS active FROM fa_shop");
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows->front().Int("active"), 1);
  // The first copy still answers to its old token after all the handovers.
  EXPECT_EQ(Call(28891, token, "GetSSEPort"), "28891");
}

TEST(StartUp, UnreachableServicesEndTheStartWithTheirReason) {
  // Each case makes one service unreachable through port 1 and leaves the other at its usual
  // settings, so the reason printed must name the right one.
  const struct {
    const char* name;
    ServerConfig config;
    const char* reason;
  } cases[] = {
      {"MariaDB", {.redis_db = 3, .sseport = 28891, .db_port = 1}, "无法连接数据库 127.0.0.1:1: "},
      {"Redis", {.redis_db = 3, .sseport = 28891, .redis_port = 1}, "无法连接 Redis 127.0.0.1:1: "},
  };
  for (const auto& c : cases) {
    ServerProcess server("3", c.config);
    EXPECT_EQ(server.WaitForExit(30s), 1) << c.name << "\n" << server.Output();
    const std::string output = server.Output();
    EXPECT_NE(output.find(std::string("[critical] ") + c.reason), std::string::npos) << c.name << "\n" << output;
    EXPECT_EQ(output.find("任务服务已启动"), std::string::npos) << c.name << "\n" << output;
    // The failed start leaves nothing answering on the port, which the next case uses again.
    EXPECT_TRUE(PortFree(28891)) << c.name;
  }
}

// One server serves all tests of this class, so a row or setting changed by one test is still
// there for the next.
class LocalApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ServerProcess("3", kOwnPort);
    // A failed assertion returns from here at once and leaves the token empty.
    ASSERT_TRUE(server_->WaitUntilServing(28891)) << server_->Output();
    token_ = server_->Token();
  }
  static void TearDownTestSuite() {
    // The suite owns the process through this pointer and ends it here, after the last test.
    delete server_;
    server_ = nullptr;
  }
  static int64_t GuardRows() {
    auto rows = db_.Query("SELECT COUNT(*) AS n FROM fa_config WHERE title = 'guard'");
    // A failed query gives -1, so it cannot be mistaken for "no rows".
    return rows ? rows->front().Int("n") : -1;
  }
  static ServerProcess* server_;
  static std::string token_;
  static platform::DbPool db_;
};
ServerProcess* LocalApi::server_ = nullptr;
std::string LocalApi::token_;
platform::DbPool LocalApi::db_{TestDbOptions()};

TEST_F(LocalApi, RefusedCallsRunNothing) {
  // Rows left by an earlier run would spoil both counts below.
  ASSERT_TRUE(db_.Exec("DELETE FROM fa_config WHERE title = 'guard'").ok());
  // The statement leaves a row behind if it runs, so a refusal is judged by its effect and not by
  // the status alone.
  const std::string body = R"json({"sqlQuery":"INSERT INTO fa_config (title) VALUES ('guard')"})json";
  const struct {
    const char* name;
    httplib::Headers headers;
  } refused[] = {
      {"no token", {}},
      // Another first character: a token may itself start with "0".
      {"wrong token", {{"X-Quvix-Token", (token_[0] == '0' ? "1" : "0") + token_.substr(1)}}},
      {"foreign Host", {{"X-Quvix-Token", token_}, {"Host", "evil.example:28891"}}},
      {"foreign Origin", {{"X-Quvix-Token", token_}, {"Origin", "http://evil.example"}}},
  };
  httplib::Client client("127.0.0.1", 28891);
  for (const auto& r : refused) {
    auto res = client.Post("/api/App/ExecuteSQL", r.headers, body, "application/json");
    ASSERT_TRUE(res) << r.name;
    EXPECT_EQ(res->status, 403) << r.name;
  }
  EXPECT_EQ(GuardRows(), 0);
  // The same body with the right token and headers does insert the row, which shows that the zero
  // above came from the refusals and not from a broken statement.
  EXPECT_EQ(Call(28891, token_, "ExecuteSQL", nlohmann::json::parse(body))["status"], 1);
  EXPECT_EQ(GuardRows(), 1);
}

TEST_F(LocalApi, ShellMethods) {
  EXPECT_EQ(Call(28891, token_, "GetHidenStatus"),
            nlohmann::json({{"status", 1}, {"showlocalup", 1}, {"showyunup", 1}, {"showtitle", 1}, {"showimage", 1}}));
  EXPECT_EQ(Call(28891, token_, "ExecuteSQL", {{"sqlQuery", ""}}),
            nlohmann::json({{"status", -1}, {"message", "sqlQuery 不能为空"}}));
  // An absent argument gets the same answer as an empty one.
  EXPECT_EQ(Call(28891, token_, "ExecuteSQL"), nlohmann::json({{"status", -1}, {"message", "sqlQuery 不能为空"}}));
  auto bad = Call(28891, token_, "ExecuteSQL", {{"sqlQuery", "SELEC nothing"}});
  EXPECT_EQ(bad["status"], -1);
  const std::string message = bad["message"];
  EXPECT_TRUE(message.starts_with("执行 SQL 失败: You have an error in your SQL syntax")) << message;
  // What a statement read (its first rows, NULL as null) and what it changed are shown.
  EXPECT_EQ(Call(28891, token_, "ExecuteSQL", {{"sqlQuery", "SELECT 1 AS one, NULL AS nothing"}}),
            nlohmann::json({{"status", 1},
                            {"message", "执行成功"},
                            {"affected_rows", 0},
                            {"rows_read", 1},
                            {"columns", {"one", "nothing"}},
                            {"rows", nlohmann::json::array({nlohmann::json::array({"1", nullptr})})}}));
  auto many =
      Call(28891, token_, "ExecuteSQL", {{"sqlQuery", "SELECT COLUMN_NAME FROM information_schema.COLUMNS LIMIT 250"}});
  // All 250 rows are counted as read, but the answer carries the first 200.
  EXPECT_EQ(many["rows_read"], 250);
  EXPECT_EQ(many["rows"].size(), 200u);
  // Only the folder of an export the program wrote can be opened from the page.
  for (const char* file : {"", "/etc/passwd", "/tmp/elsewhere.xlsx", "../up.xlsx", "no_such_export.xlsx"})
    EXPECT_EQ(Call(28891, token_, "OpenExportFolder", {{"file", file}}),
              nlohmann::json({{"status", -1}, {"message", "只能打开导出文件所在的文件夹"}}))
        << file;
  // No id is below 0, so the update succeeds and changes nothing. A statement without a result set
  // gives an empty column list, not null.
  auto changed =
      Call(28891, token_, "ExecuteSQL", {{"sqlQuery", "UPDATE fa_shop SET shop_name = shop_name WHERE id < 0"}});
  EXPECT_EQ(changed["status"], 1);
  EXPECT_EQ(changed["affected_rows"], 0);
  EXPECT_EQ(changed["columns"], nlohmann::json::array());

  httplib::Client client("127.0.0.1", 28891);
  auto unknown = client.Post("/api/App/NoSuchMethod", {{"X-Quvix-Token", token_}}, "", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  // "[1]" is valid JSON but not an object, so it cannot serve as named arguments.
  auto not_object = client.Post("/api/App/GetSSEPort", {{"X-Quvix-Token", token_}}, "[1]", "application/json");
  ASSERT_TRUE(not_object);
  EXPECT_EQ(not_object->status, 400);
}

// What `curl -X POST` sends: no body and no Content-Length.
std::string RawPostWithoutLength(int port, const std::string& path, const std::string& token) {
  const std::string response =
      RawExchange(port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nX-Quvix-Token: " + token + "\r\nConnection: close\r\n\r\n");
  // A readable text in place of an empty one, so the failed check prints what went wrong.
  return response.empty() ? "no connection" : response;
}

TEST_F(LocalApi, APostWithoutABodyIsAnEmptyArgumentMap) {
  const auto started = std::chrono::steady_clock::now();
  std::string response = RawPostWithoutLength(28891, "/api/App/GetHidenStatus", token_);
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200")) << response;
  EXPECT_NE(response.find("\"showimage\":1"), std::string::npos) << response;
  // The time limit matters as much as the status: a server waiting for a body that does not come
  // would answer late.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(LocalApi, PageTakesTheTokenFromTheAddressThenFromItsCookie) {
  httplib::Client client("127.0.0.1", 28891);
  auto bare = client.Get("/");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 403);

  auto entry = client.Get(("/?token=" + token_).c_str());
  ASSERT_TRUE(entry);
  // The client does not follow redirects by default, so the redirect and its cookie can be
  // examined here.
  EXPECT_EQ(entry->status, 302);
  const std::string cookie = entry->get_header_value("Set-Cookie");
  // The port is part of the cookie's name, which keeps instances on the same host apart.
  EXPECT_TRUE(cookie.starts_with("quvix_token_28891=" + token_ + ";")) << cookie;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

  // Cookies ignore ports: the browser also holds another instance's, which must not get in the way.
  const std::string both = "quvix_token_28892=other-instance; quvix_token_28891=" + token_;
  auto page = client.Get("/", {{"Cookie", both}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("name=\"quvix-token\" content=\"" + token_ + "\""), std::string::npos);
  // The right token under another port's cookie name does not count.
  auto other = client.Get("/", {{"Cookie", "quvix_token_28892=" + token_}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 403);
}

}  // namespace
}  // namespace quvix::testing

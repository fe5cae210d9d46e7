// Loading the window module by its places, and the one-copy-per-name lock and hand-over.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "platform/crypto.h"
#include "platform/os/module.h"
#include "platform/os/single_instance.h"

namespace quvix::platform::os {
namespace {

// Serves in two roles: a library that loads and has a known symbol, and a library that is not a
// module of this program. The path needs an x86-64 Linux host with this directory layout.
const std::filesystem::path kSystemLibrary = "/lib/x86_64-linux-gnu/libm.so.6";

TEST(SharedModule, LoadsTheFirstPlaceThatHasIt) {
  // The random directory is never created, so the first place has to fail and Load must go on to
  // the second.
  const auto missing = std::filesystem::temp_directory_path() / ("quvix-none-" + RandomToken().substr(0, 8)) / "lib.so";
  auto loaded = SharedModule::Load({missing, kSystemLibrary});
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->path(), kSystemLibrary);
  EXPECT_NE(loaded->Symbol("cos"), nullptr);
  EXPECT_EQ(loaded->Symbol("no_such_symbol_here"), nullptr);
}

// The two places fail in different ways: one file is absent, the other exists but is plain text.
// The error must list both, each path followed by its own reason; for the text file only the path
// and colon are compared, not the reason.
TEST(SharedModule, NamesEveryPlaceItLookedAt) {
  const auto dir = std::filesystem::temp_directory_path() / ("quvix-module-" + RandomToken().substr(0, 8));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "not_a_library.so") << "text";
  auto loaded = SharedModule::Load({dir / "absent.so", dir / "not_a_library.so"});
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error().find((dir / "absent.so").string() + ": 不存在"), std::string::npos) << loaded.error();
  EXPECT_NE(loaded.error().find((dir / "not_a_library.so").string() + ": "), std::string::npos) << loaded.error();
  std::filesystem::remove_all(dir);
}

TEST(SharedModule, AModuleTableIsRefusedWhenMissingOrWithoutItsEntry) {
  const auto missing = std::filesystem::temp_directory_path() / ("quvix-none-" + RandomToken().substr(0, 8) + ".so");
  auto absent = LoadModuleTable(missing.string(), "entry", "测试模块");
  ASSERT_FALSE(absent.ok());
  EXPECT_TRUE(absent.error().starts_with("测试模块不可用: ")) << absent.error();
  EXPECT_NE(absent.error().find(": 不存在"), std::string::npos) << absent.error();

  // Loading with the right entry first shows that the failure below comes from the entry name and
  // not from the file.
  auto ours = LoadModuleTable("libquvix_test_module.so", "quvix_test_ops", "测试模块");
  ASSERT_TRUE(ours.ok()) << ours.error();
  auto no_entry = LoadModuleTable("libquvix_test_module.so", "no_such_entry", "测试模块");
  ASSERT_FALSE(no_entry.ok());
  EXPECT_TRUE(no_entry.error().ends_with("libquvix_test_module.so 不完整")) << no_entry.error();
}

// A module left from another build (or any library that is not ours) is refused before its
// table is used, by name.
TEST(SharedModule, AModuleOfAnotherBuildIsRefused) {
  // The stale module has a build id function that returns another id; the system library has the
  // entry "cos" but no such function. Both must end in the same message, so finding the entry is
  // not enough to be accepted.
  const struct {
    std::string file;
    std::string entry;
  } foreign[] = {{"libquvix_stale_module.so", "quvix_test_ops"}, {kSystemLibrary.string(), "cos"}};
  for (const auto& f : foreign) {
    auto refused = LoadModuleTable(f.file, f.entry, "测试模块");
    ASSERT_FALSE(refused.ok()) << f.file;
    EXPECT_TRUE(refused.error().starts_with("测试模块不可用: ")) << refused.error();
    EXPECT_TRUE(refused.error().ends_with(" 与本程序不是同一版本,请重新安装")) << refused.error();
  }
}

// A random name for each test keeps it away from locks held by other tests or by a running copy.
std::string UniqueName() { return "test-" + RandomToken().substr(0, 12); }

// Takes the name and passes the holder to the caller. Null comes back when the claim failed, which
// also records a test failure, or when another copy already held the name, so callers assert the
// result.
std::unique_ptr<SingleInstance> Own(const std::string& name) {
  auto claim = SingleInstance::Take(name, "hello");
  if (!claim) ADD_FAILURE() << claim.error();
  if (!claim) return nullptr;
  return std::move(claim->held);
}

// Plays a later launch of the program. If the name was free, the claim made here ends on return,
// so the name is released again and only the word "owner" is left.
std::string Ask(const std::string& name, std::string_view request) {
  auto claim = SingleInstance::Take(name, request);
  if (!claim) return "error: " + claim.error();
  return claim->held ? "owner" : claim->reply;
}

TEST(SingleInstance, ALaterTakeIsAnsweredByTheHolder) {
  const std::string name = UniqueName();
  auto holder = Own(name);
  ASSERT_TRUE(holder);
  // Asked while the holder does not answer yet: the request waits for it rather than failing.
  auto early = std::async(std::launch::async, [&] { return Ask(name, "show"); });
  // A timeout after 300 ms shows the request still pending; Serve below is what lets it finish.
  EXPECT_EQ(early.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  holder->Serve([](std::string_view request) { return "seen " + std::string(request); });
  EXPECT_EQ(early.get(), "seen show");
  EXPECT_EQ(Ask(name, "address"), "seen address");
  holder.reset();
  // Released: the next launch holds the name.
  EXPECT_EQ(Ask(name, "show"), "owner");
}

TEST(SingleInstance, ACopyThatCrashedHoldsNothing) {
  const std::string name = UniqueName();
  // A separate process is needed so that its end, and not a destructor, gives up the name.
  pid_t child = fork();
  if (child == 0) {
    auto claim = SingleInstance::Take(name, "");
    // The exit status is the only result the parent sees: 0 means that the child really held the
    // name.
    _exit(claim && claim->held ? 0 : 1);  // no clean-up: the socket file stays behind
  }
  int status = 0;
  // Waiting for the child first makes sure it is gone before the parent claims the same name.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto holder = Own(name);
  ASSERT_TRUE(holder);
  // Getting the name is not enough: the new holder must also be reachable despite the socket file
  // left by the child.
  holder->Serve([](std::string_view) { return std::string("again"); });
  EXPECT_EQ(Ask(name, ""), "again");
}

}  // namespace
}  // namespace quvix::platform::os

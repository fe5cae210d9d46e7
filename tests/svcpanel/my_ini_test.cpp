/*
 * Checks how basedir and datadir lines in my.ini are pointed at a folder, first as plain text and
 * then on disk. The text cases feed RewriteMyIni a string and compare the whole result, so an
 * unrelated line that changed would fail too. The file tests run RewriteMyIniFile inside a
 * temporary folder that the fixture makes and removes, then read the file back, because the call
 * itself returns just an error text, or nullopt on success. One further test pins the paths that
 * PathsFor derives from a program folder.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <sys/stat.h>

#include "service_paths.h"
#include "test_layout.h"

namespace quvix::svcpanel {
namespace {

using testing::MakeTempDir;
using testing::ReadFile;
using testing::WriteFile;

// The name ends up in the GoogleTest test name, so it must be unique in the table and use only
// letters, digits and underscores.
struct RewriteCase {
  const char* name;
  std::string input;
  std::string expected;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it, the struct would be shown as raw bytes.
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

class MyIniRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(MyIniRewrite, PointsOnlyExactKeysAtTheFolder) {
  EXPECT_EQ(RewriteMyIni(GetParam().input, "/srv/panel/MySQL5.7.26"), GetParam().expected);
}

// A key counts only at the very start of a line and directly before '='. So "basedir=x\r\n"
// becomes the folder plus "/" with its "\r\n" kept, datadir gets "/data/" after the folder, and
// "basedir =C:/old/" passes through untouched.
INSTANTIATE_TEST_SUITE_P(
    Lines, MyIniRewrite,
    ::testing::Values(
        RewriteCase{"both_keys", "[mysqld]\nbasedir=C:/old/MySQL5.7.26/\ndatadir=C:/old/MySQL5.7.26/data/\nport=3306\n",
                    "[mysqld]\nbasedir=/srv/panel/MySQL5.7.26/\ndatadir=/srv/panel/MySQL5.7.26/data/\nport=3306\n"},
        RewriteCase{"crlf_endings_kept", "basedir=x\r\nport=1\r\ndatadir=y\r\n",
                    "basedir=/srv/panel/MySQL5.7.26/\r\nport=1\r\ndatadir=/srv/panel/MySQL5.7.26/data/\r\n"},
        RewriteCase{"space_before_equals_unchanged", "basedir =C:/old/\ndatadir = C:/old/data/\n",
                    "basedir =C:/old/\ndatadir = C:/old/data/\n"},
        RewriteCase{"leading_space_or_comment_unchanged", " basedir=C:/old/\n#datadir=C:/old/\n",
                    " basedir=C:/old/\n#datadir=C:/old/\n"},
        RewriteCase{"letter_case_matters", "BaseDir=C:/old/\n", "BaseDir=C:/old/\n"},
        RewriteCase{"empty_value_filled", "basedir=\n", "basedir=/srv/panel/MySQL5.7.26/\n"},
        RewriteCase{"whole_line_replaced", "datadir=x # note\n", "datadir=/srv/panel/MySQL5.7.26/data/\n"},
        RewriteCase{"no_final_newline", "port=1\nbasedir=x", "port=1\nbasedir=/srv/panel/MySQL5.7.26/"},
        RewriteCase{"empty_file", "", ""},
        RewriteCase{"repeated_keys_all_rewritten", "[a]\nbasedir=1\n[b]\nbasedir=2\n",
                    "[a]\nbasedir=/srv/panel/MySQL5.7.26/\n[b]\nbasedir=/srv/panel/MySQL5.7.26/\n"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Runs in the plain suite MyIniRewrite, while the table above is registered as Lines/MyIniRewrite,
// so the two can share a name without mixing fixtures.
TEST(MyIniRewrite, FolderWithTrailingSeparatorGetsExactlyOne) {
  EXPECT_EQ(RewriteMyIni("basedir=\n", "/srv/panel/MySQL5.7.26/"), "basedir=/srv/panel/MySQL5.7.26/\n");
}

TEST(ServicePaths, DerivedFromTheProgramFolder) {
  const ServicePaths p = PathsFor("/opt/panel");
  EXPECT_EQ(p.mysql_ini, "/opt/panel/MySQL5.7.26/my.ini");
  EXPECT_EQ(p.mysql_program, "/opt/panel/MySQL5.7.26/bin/mysqld");
  EXPECT_EQ(p.redis_program, "/opt/panel/Redis-6.2.14/redis-server");
  EXPECT_EQ(p.redis_folder, "/opt/panel/Redis-6.2.14");
  // A bare relative name: it resolves only when the server's working directory is redis_folder.
  EXPECT_EQ(p.redis_conf_arg, "redis.conf");
}

class MyIniFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir("ini"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(MyIniFile, MovingTheFolderRepointsThePaths) {
  const auto first = dir_ / "first";
  std::filesystem::create_directories(first / "MySQL5.7.26");
  WriteFile(first / "MySQL5.7.26/my.ini", "[mysqld]\nbasedir=C:/x/\ndatadir=C:/x/data/\nport=13306\n");
  ASSERT_EQ(RewriteMyIniFile(first / "MySQL5.7.26/my.ini", first / "MySQL5.7.26"), std::nullopt);
  EXPECT_EQ(ReadFile(first / "MySQL5.7.26/my.ini"), "[mysqld]\nbasedir=" + first.string() + "/MySQL5.7.26/\ndatadir=" +
                                                        first.string() + "/MySQL5.7.26/data/\nport=13306\n");

  // After the rename, my.ini still names the "first" folder, which is gone. The second rewrite
  // therefore has to replace values that an earlier rewrite produced, not just foreign ones.
  const auto moved = dir_ / "moved";
  std::filesystem::rename(first, moved);
  ASSERT_EQ(RewriteMyIniFile(moved / "MySQL5.7.26/my.ini", moved / "MySQL5.7.26"), std::nullopt);
  EXPECT_EQ(ReadFile(moved / "MySQL5.7.26/my.ini"), "[mysqld]\nbasedir=" + moved.string() + "/MySQL5.7.26/\ndatadir=" +
                                                        moved.string() + "/MySQL5.7.26/data/\nport=13306\n");
}

TEST_F(MyIniFile, KeepsPermissionsAndLeavesNoTemporaryFile) {
  const auto ini = dir_ / "my.ini";
  WriteFile(ini, "basedir=old\n");
  ::chmod(ini.c_str(), 0640);
  ASSERT_EQ(RewriteMyIniFile(ini, dir_), std::nullopt);
  struct stat st {};
  ::stat(ini.c_str(), &st);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions to
  // compare.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // my.ini is the sole entry expected; a leftover temporary file would make the count 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(MyIniFile, UnreadableFileReportsTheError) {
  // A folder where my.ini should be: it "exists" but cannot be read, even by root.
  std::filesystem::create_directory(dir_ / "my.ini");
  const auto error = RewriteMyIniFile(dir_ / "my.ini", dir_);
  // Stops the test here when there is no error, since the next line dereferences the optional.
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("Is a directory"), std::string::npos) << *error;
}

TEST_F(MyIniFile, MissingFileReportsTheError) {
  const auto error = RewriteMyIniFile(dir_ / "absent.ini", dir_);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("No such file"), std::string::npos) << *error;
}

}  // namespace
}  // namespace quvix::svcpanel

/*
 * Checks a box that seals secrets with a key kept in a file, and the random tokens and comparison
 * beside it. Each box comes from FromKeyFile, which makes the key file when none exists and
 * otherwise reads it, so two boxes from one path can open each other's texts. The result must be
 * ok before Seal or Open is called on it. The tests of the box work in a scratch folder removed
 * after each of them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/crypto.h"

namespace quvix::platform {
namespace {

class SecretBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random part keeps test processes running side by side apart. The folder is only named
    // here: FromKeyFile or the test itself creates it.
    dir_ = std::filesystem::temp_directory_path() / ("quvix-crypto-" + RandomToken().substr(0, 8));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(SecretBoxTest, KeyFileIsCreatedPrivateAndReused) {
  auto key_file = dir_ / "sub" / "secret.key";
  auto first = SecretBox::FromKeyFile(key_file);
  ASSERT_TRUE(first.ok()) << first.error();
  struct stat st {};
  ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = SecretBox::FromKeyFile(key_file);
  ASSERT_TRUE(again.ok());
  const std::string cookie = "dxm_i=MTIzNDU; dxm_t=abc; JSESSIONID=XYZ";
  std::string sealed = first->Seal(cookie);
  EXPECT_TRUE(SecretBox::LooksSealed(sealed));
  EXPECT_EQ(sealed.find("JSESSIONID"), std::string::npos);
  // Opened by the second box, which shows that the key was read back from the file and not made
  // anew.
  auto opened = again->Open(sealed);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(*opened, cookie);
  // Two seals of the same text differ (fresh nonce), both open.
  EXPECT_NE(first->Seal(cookie), sealed);
}

TEST_F(SecretBoxTest, EmptySecretStaysEmpty) {
  auto box = SecretBox::FromKeyFile(dir_ / "k");
  ASSERT_TRUE(box.ok());
  EXPECT_EQ(box->Seal(""), "");
  // The fallback x tells a failed Open from one that gives empty text.
  EXPECT_EQ(box->Open("").value_or("x"), "");
}

TEST_F(SecretBoxTest, TamperedForeignOrMalformedTextsAreRefused) {
  auto box = SecretBox::FromKeyFile(dir_ / "mine.key");
  auto foreign = SecretBox::FromKeyFile(dir_ / "theirs.key");
  ASSERT_TRUE(box.ok() && foreign.ok());
  std::string sealed = box->Seal("secret-value-12345");
  std::string tampered = sealed;
  // Swapping in B for A, and A for anything else, makes sure the text really changes.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  const std::string cases[] = {tampered, foreign->Seal("secret-value-12345"), "qv1:not base64!!", "qv1:AAAA",
                               "plain text cookie"};
  for (const auto& text : cases) EXPECT_FALSE(box->Open(text).ok()) << text;
}

TEST_F(SecretBoxTest, KeyFileThatOthersCouldReadOrSwapIsRefused) {
  std::filesystem::create_directories(dir_);
  const std::string good_key(32, 'k');
  const struct {
    const char* name;
    std::string content;
    mode_t mode;
    uid_t owner;          // 0: ours
    const char* message;  // empty: accepted
  } cases[] = {
      {"ok", good_key, 0600, 0, ""},
      {"short", "too short", 0600, 0, "密钥文件已损坏: "},
      {"readable by others", good_key, 0644, 0, "密钥文件权限必须为 0600: "},
      {"group writable", good_key, 0620, 0, "密钥文件权限必须为 0600: "},
      {"read only", good_key, 0400, 0, "密钥文件权限必须为 0600: "},
      {"another owner", good_key, 0600, 65534, "密钥文件不属于当前用户: "},
  };
  for (const auto& c : cases) {
    const auto key_file = dir_ / (std::string(c.name) + ".key");
    FILE* f = std::fopen(key_file.c_str(), "w");
    std::fputs(c.content.c_str(), f);
    std::fclose(f);
    // The mode given to a new file depends on the umask, so it is set outright here.
    ASSERT_EQ(::chmod(key_file.c_str(), c.mode), 0);
    if (c.owner != 0) {
      if (::geteuid() != 0) continue;  // only root can give a file away
      ASSERT_EQ(::chown(key_file.c_str(), c.owner, c.owner), 0);
    }
    auto box = SecretBox::FromKeyFile(key_file);
    if (*c.message == '\0') {
      EXPECT_TRUE(box.ok()) << c.name << ": " << box.error();
    } else {
      ASSERT_FALSE(box.ok()) << c.name;
      EXPECT_EQ(box.error(), c.message + key_file.string()) << c.name;
    }
  }
}

TEST_F(SecretBoxTest, OnlyAKeyFolderWeCreateIsMadePrivate) {
  const auto existing = dir_ / "shared";
  std::filesystem::create_directories(existing);
  // Set outright because of the umask, so 0755 is what the later check must find untouched.
  ASSERT_EQ(::chmod(existing.c_str(), 0755), 0);
  ASSERT_TRUE(SecretBox::FromKeyFile(existing / "secret.key").ok());
  ASSERT_TRUE(SecretBox::FromKeyFile(dir_ / "made" / "secret.key").ok());
  struct stat st {};
  ASSERT_EQ(::stat(existing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u) << "a folder of the user's own was changed";
  ASSERT_EQ(::stat((dir_ / "made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RandomToken, IsLongHexAndDiffersEachTime) {
  std::string a = RandomToken(), b = RandomToken();
  // 64 hex digits stand for 32 bytes.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(ConstantTimeEquals(a, a));
  EXPECT_FALSE(ConstantTimeEquals(a, b));
  EXPECT_FALSE(ConstantTimeEquals(a, ""));
}

}  // namespace
}  // namespace quvix::platform

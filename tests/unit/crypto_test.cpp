#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/crypto.h"

namespace quvix::platform {
namespace {

class SecretBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = SecretBox::FromKeyFile(key_file);
  ASSERT_TRUE(again.ok());
  const std::string cookie = "dxm_i=MTIzNDU; dxm_t=abc; JSESSIONID=XYZ";
  std::string sealed = first->Seal(cookie);
  EXPECT_TRUE(SecretBox::LooksSealed(sealed));
  EXPECT_EQ(sealed.find("JSESSIONID"), std::string::npos);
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
  EXPECT_EQ(box->Open("").value_or("x"), "");
}

TEST_F(SecretBoxTest, TamperedForeignOrMalformedTextsAreRefused) {
  auto box = SecretBox::FromKeyFile(dir_ / "mine.key");
  auto foreign = SecretBox::FromKeyFile(dir_ / "theirs.key");
  ASSERT_TRUE(box.ok() && foreign.ok());
  std::string sealed = box->Seal("secret-value-12345");
  std::string tampered = sealed;
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  const std::string cases[] = {tampered, foreign->Seal("secret-value-12345"), "qv1:not base64!!", "qv1:AAAA",
                               "plain text cookie"};
  for (const auto& text : cases) EXPECT_FALSE(box->Open(text).ok()) << text;
}

TEST_F(SecretBoxTest, CorruptKeyFileIsAnError) {
  std::filesystem::create_directories(dir_);
  auto key_file = dir_ / "short.key";
  FILE* f = std::fopen(key_file.c_str(), "w");
  std::fputs("too short", f);
  std::fclose(f);
  EXPECT_FALSE(SecretBox::FromKeyFile(key_file).ok());
}

TEST(RandomToken, IsLongHexAndDiffersEachTime) {
  std::string a = RandomToken(), b = RandomToken();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(ConstantTimeEquals(a, a));
  EXPECT_FALSE(ConstantTimeEquals(a, b));
  EXPECT_FALSE(ConstantTimeEquals(a, ""));
}

}  // namespace
}  // namespace quvix::platform

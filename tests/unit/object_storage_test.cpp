/*
 * Checks an upload token, which joins access key, signature and encoded policy with colons,
 * against fixed expected values, and then the URL-safe base64 encoding on its own.
 */
#include <gtest/gtest.h>

#include "tools/object_storage.h"

namespace quvix::tools {
namespace {

// Expected values worked out with base64(1) and openssl dgst -sha1 -hmac.
TEST(ObjectStorageToken, SignsTheEncodedPolicyWithTheSecretKey) {
  const std::string policy =
      "eyJzY29wZSI6InF1dml4LXBob3RvczoyMDI2MTIxNS8xMDAxL0ExL0ExLTEuanBnIiwiZGVhZGxpbmUiOjE3ODE1MDAwMDB9";
  EXPECT_EQ(EncodedPutPolicy("quvix-photos", "20261215/1001/A1/A1-1.jpg", 1781500000), policy);
  EXPECT_EQ(UploadToken("MY_ACCESS_KEY", "MY_SECRET_KEY", "quvix-photos", "20261215/1001/A1/A1-1.jpg", 1781500000),
            "MY_ACCESS_KEY:CTRLZCbqubqJ9lNPaSjGSiVu-Mg=:" + policy);
}

TEST(ObjectStorageToken, AnotherSecretGivesAnotherSignature) {
  const std::string a = UploadToken("AK", "secret-a", "b", "k", 1);
  const std::string b = UploadToken("AK", "secret-b", "b", "k", 1);
  // Access key, bucket, object key and deadline are equal here, so only the signature can make the
  // tokens differ.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(a.rfind(':')), b.substr(b.rfind(':')));  // same policy
}

TEST(UrlsafeBase64, UsesDashAndUnderscoreAndKeepsPadding) {
  // The bytes fb ff split into the values 62, 63 and 60, written as '-', '_' and '8' plus one pad.
  struct Case {
    std::string bytes;
    std::string encoded;
  } cases[] = {{"", ""}, {"ab?>~", "YWI_Pn4="}, {"\xfb\xff", "-_8="}, {"abc", "YWJj"}};
  for (const auto& c : cases) EXPECT_EQ(UrlsafeBase64(c.bytes), c.encoded) << c.bytes;
}

}  // namespace
}  // namespace quvix::tools

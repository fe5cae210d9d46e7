/*
 * Checks that MaskSecret hides a ten-character secret whole, while an eleven-character one keeps
 * five at each end and loses only its middle.
 */
#include <gtest/gtest.h>

#include "platform/log.h"

namespace quvix::platform {
namespace {

TEST(MaskSecret, ShowsOnlyTheEndsOfLongSecrets) {
  const struct {
    const char* secret;
    const char* masked;
  } cases[] = {
      {"", "***"},
      {"0123456789", "***"},
      {"0123456789a", "01234***6789a"},
      {"AKIDexampleSECRETvalue", "AKIDe***value"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecret(c.secret), c.masked) << c.secret;
}

}  // namespace
}  // namespace quvix::platform

// The batch folder as photo rows keep it: one spelling per folder, so rows of one folder match.
#include <gtest/gtest.h>

#include "models/local_upload.h"

namespace quvix::models {
namespace {

TEST(StoredBatchFolder, OneFolderOneSpelling) {
  const struct {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"/home/s/photos", "/home/s/photos/"},
      {"/home/s/photos/", "/home/s/photos/"},
      {"/home/s/photos//", "/home/s/photos/"},
      {"C:\\shop\\photos\\", "C:/shop/photos/"},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(StoredBatchFolder(c.typed), c.stored) << c.typed;
}

}  // namespace
}  // namespace quvix::models

// Settings rows kept for a few seconds: what is kept, and what a save makes the program forget.
#include <gtest/gtest.h>

#include "command/recent_settings.h"

namespace quvix::command {
namespace {

const models::ConfigKey kShopSettings{"upserver", "common_ini", "7"};

std::optional<std::string> KeptValue(const platform::DbPool& db, const models::ConfigKey& key) {
  auto kept = FindRecentSettingsRow(db, key).row;
  if (!kept) return std::nullopt;
  return *kept ? (*kept)->value : "(none saved)";
}

TEST(RecentSettings, KeptPerDatabaseAndRecordUntilForgotten) {
  platform::DbPool db(platform::DbOptions{}), other_db(platform::DbOptions{});
  ForgetRecentSettings();
  KeepSettingsRow(db, kShopSettings, models::ConfigRow{1, "v1"}, FindRecentSettingsRow(db, kShopSettings).generation);
  const models::ConfigKey other_shop{"upserver", "common_ini", "8"};
  KeepSettingsRow(db, other_shop, std::nullopt, FindRecentSettingsRow(db, other_shop).generation);

  EXPECT_EQ(KeptValue(db, kShopSettings), "v1");
  EXPECT_EQ(KeptValue(db, other_shop), "(none saved)");  // a missing record is kept as missing
  EXPECT_EQ(KeptValue(other_db, kShopSettings), std::nullopt);
  ForgetRecentSettings();
  EXPECT_EQ(KeptValue(db, kShopSettings), std::nullopt);
  EXPECT_EQ(KeptValue(db, other_shop), std::nullopt);
}

TEST(RecentSettings, AReadThatBeganBeforeASaveIsNotKept) {
  platform::DbPool db(platform::DbOptions{});
  ForgetRecentSettings();
  const RecentLookup before_save = FindRecentSettingsRow(db, kShopSettings);
  ForgetRecentSettings();  // the save lands while that read is on its way
  KeepSettingsRow(db, kShopSettings, models::ConfigRow{1, "old"}, before_save.generation);
  EXPECT_EQ(KeptValue(db, kShopSettings), std::nullopt);

  KeepSettingsRow(db, kShopSettings, models::ConfigRow{1, "new"}, FindRecentSettingsRow(db, kShopSettings).generation);
  EXPECT_EQ(KeptValue(db, kShopSettings), "new");
}

}  // namespace
}  // namespace quvix::command

/*
 * Prepares the database for quote tests and gives them input text and a way to read results back.
 * SetUp clears three tables, then a test calls UseShop to make one shop current. Fixture loads
 * text from the source tree, and QuoteRow fetches a stored quote for checking.
 */
#pragma once
// An active shop of a chosen type with upload settings, and the ERP's product fixtures.
#include <fstream>
#include <sstream>
#include "support/build_paths.h"

#include "command/settings_store.h"
#include "integration/app_fixture.h"

namespace quvix::testing {

class QuoteTest : public AppTest {
 protected:
  static constexpr const char* kCookie = "dxm_i=q1; JSESSIONID=QUOTESECRET";

  void SetUp() override {
    AppTest::SetUp();
    for (const char* table : {"fa_quote", "fa_template_replace", "fa_image_system_mb"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
  }

  // Switches on a shop of this type; with_settings false leaves it without common_ini.
  void UseShop(int64_t shop_id, int shop_type, bool with_settings = true) {
    // Clears the flag on all shops first, so the one inserted next is the sole shop in use.
    ASSERT_TRUE(db_.Exec("UPDATE fa_shop SET isnowused = 0").ok());
    ASSERT_TRUE(db_.Insert("fa_shop", {{"shop_id", shop_id},
                                       {"shop_name", "店铺" + std::to_string(shop_id)},
                                       {"shop_type", int64_t{shop_type}},
                                       {"cookie", secrets_->Seal(kCookie)},
                                       {"isvalid", int64_t{1}},
                                       {"isnowused", int64_t{1}}})
                    .ok());
    if (with_settings) {
      // SaveRecord's result tests false on success, hence ASSERT_FALSE.
      ASSERT_FALSE(command::SaveRecord(*context_, command::kCommonIni, std::to_string(shop_id), [](const auto&) {
        return nlohmann::ordered_json{{"publish_speed", 6}};
      }));
    }
  }

  // A missing file reads as empty text, which the check reports by name.
  static std::string Fixture(const std::string& name) {
    std::ifstream in(SourceDir() + "/tests/fixtures/quote/" + name);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
  }

  // Takes the lowest id among matches; a failed query and no match both give an empty row.
  platform::Row QuoteRow(const std::string& quote_id) {
    auto rows = db_.Query("SELECT * FROM fa_quote WHERE quote_id = ? ORDER BY id LIMIT 1", {quote_id});
    return rows && !rows->empty() ? rows->front() : platform::Row{};
  }
};

}  // namespace quvix::testing

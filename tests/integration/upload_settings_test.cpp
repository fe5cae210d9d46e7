/*
 * Sends upload-settings forms through the fixture's Call, checks the reply text, then looks at the
 * common_ini row the saves leave in fa_config. Stored reads that row back as JSON, while
 * command::GetCommonIni gives the values with their keys opened, so what lies in the database can
 * be told from what a reader gets. A test that expects a save to succeed calls ActivateShop first.
 * The last test stands apart and checks the random string generator alone.
 */
#include <filesystem>
#include <set>
#include <thread>

#include "command/settings_store.h"
#include "integration/app_fixture.h"
#include "platform/crypto.h"

namespace quvix::testing {
namespace {

namespace fs = std::filesystem;

class UploadSettingsTest : public AppTest {
 protected:
  void ActivateShop(int64_t shop_id = 501) {
    ASSERT_TRUE(db_.Insert("fa_shop", {{"shop_id", shop_id},
                                       {"shop_name", std::string("s")},
                                       {"isvalid", int64_t{1}},
                                       {"isnowused", int64_t{1}},
                                       {"cookie", secrets_->Seal("c=1")}})
                    .ok());
  }
  platform::MethodArgs LocalForm(std::string speed, std::string cos, std::string gallery = "1", std::string key = "") {
    return {{"publish_speed", speed},  {"use_qiniu_cos", cos}, {"gallery_type", gallery}, {"qiniu_appkey", key},
            {"del_image_speed", "60"}, {"use_huohao", "1"},    {"use_replace_title", "1"}};
  }
  // Two layers are checked: the read may fail, and a good read may hold no value. Either gives
  // null JSON, on which [] yields null, so a later EXPECT_EQ fails instead of throwing.
  nlohmann::json Stored(int64_t shop_id = 501) {
    auto value = command::LoadRecordValue(*context_, "common_ini", std::to_string(shop_id));
    return value && value->has_value() ? nlohmann::json::parse(**value) : nlohmann::json();
  }
};

// The lower bound on speed applies only with use_qiniu_cos at 0: 4 is refused and 5 is saved,
// while with 1 even 0 and the non-number abc are saved. Gallery type 2 needs a non-empty key; type
// 1 does not.
TEST_F(UploadSettingsTest, FormRules) {
  ActivateShop();
  const struct {
    platform::MethodArgs form;
    std::string message;
  } cases[] = {
      {LocalForm("4", "0"), "普通发布方式,发布间隔必须大于6s"},
      {LocalForm("5", "0"), "保存成功"},
      {LocalForm("0", "1"), "保存成功"},
      {LocalForm("abc", "1"), "保存成功"},
      {LocalForm("10", "1", "2", ""), "聚合图床，必须填写token"},
      {LocalForm("10", "1", "2", "tok"), "保存成功"},
      {LocalForm("10", "1", "1", ""), "保存成功"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Call("SaveLocalUploadSettings", c.form)["message"], c.message) << c.form.at("publish_speed");
}

// An empty form gets the same refusal as a full one while no shop is active. Once one is, loading
// reports that nothing is stored yet.
TEST_F(UploadSettingsTest, NeedsAnActiveShop) {
  EXPECT_EQ(Call("SaveLocalUploadSettings", LocalForm("10", "0"))["message"], "请启用要操作的店铺");
  EXPECT_EQ(Call("SaveUploadSettings_yun", {})["message"], "请启用要操作的店铺");
  EXPECT_EQ(Call("LoadLocalUploadSettings")["message"], "请启用要操作的店铺");
  ActivateShop();
  EXPECT_EQ(Call("LoadLocalUploadSettings")["message"], "不存在");
  EXPECT_EQ(Call("LoadLastPublicData", {{"shop_id", "0"}})["message"], "历史数据不存在");
}

TEST_F(UploadSettingsTest, TheTwoFormsKeepEachOthersFields) {
  ActivateShop();
  ASSERT_EQ(Call("SaveUploadSettings_yun", {{"public_description_yun", "1"}, {"save_to_draft_yun", "1"}})["status"], 1);
  ASSERT_EQ(Call("SaveLocalUploadSettings", LocalForm("30", "0"))["status"], 1);
  nlohmann::json stored = Stored();
  EXPECT_EQ(stored["public_description_yun"], 1);
  EXPECT_EQ(stored["save_to_draft_yun"], 1);
  EXPECT_EQ(stored["publish_speed"], 30);
  // Sending 0 over a stored 1 shows that this save overwrites its own field while it leaves the
  // local form's fields alone.
  ASSERT_EQ(Call("SaveUploadSettings_yun", {{"public_description_yun", "0"}, {"save_to_draft_yun", "1"}})["status"], 1);
  stored = Stored();
  EXPECT_EQ(stored["public_description_yun"], 0);
  EXPECT_EQ(stored["publish_speed"], 30);
  EXPECT_EQ(stored["use_huohao"], 1);
  EXPECT_EQ(stored["use_replace_title"], 1);
  // The raw text is needed here because nlohmann::json sorts keys when it parses. publish_speed
  // must lead even though the other form was saved first.
  auto value = command::LoadRecordValue(*context_, "common_ini", "501");
  EXPECT_TRUE((*value)->starts_with(R"({"publish_speed":30,"del_image_speed":60,)")) << **value;
}

TEST_F(UploadSettingsTest, FirstSavesRacingCreateOneRow) {
  ActivateShop();
  std::vector<std::thread> savers;
  // Six threads, three per form (even i the local one), start with no row stored; a save that
  // loses the race must end up on the winner's row.
  for (int i = 0; i < 6; ++i)
    savers.emplace_back(
        [this, i] { Call(i % 2 ? "SaveUploadSettings_yun" : "SaveLocalUploadSettings", LocalForm("10", "0")); });
  for (auto& t : savers) t.join();
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_config WHERE title = 'common_ini'"), 1);
  auto rows = db_.Query("SELECT `group`, type, rule, name FROM fa_config");
  EXPECT_EQ(rows->front().Text("group"), "upserver");
  EXPECT_EQ(rows->front().Text("type"), "array");
  EXPECT_EQ(rows->front().Text("rule"), "501");
  EXPECT_EQ(rows->front().Text("name").size(), 20u);
}

TEST_F(UploadSettingsTest, CredentialsAreSealedAtRestAndNeverSentBack) {
  ActivateShop();
  // Both secrets contain the word plain, so one search for it finds either of them in the stored
  // value or in the reply.
  auto form = LocalForm("10", "1", "1", "AK-plain-access-key");
  form["qiniu_appsecret"] = "SK-plain-secret-key";
  ASSERT_EQ(Call("SaveLocalUploadSettings", form)["status"], 1);
  auto raw = db_.Query("SELECT value FROM fa_config");
  EXPECT_EQ(raw->front().Text("value").find("plain"), std::string::npos);

  auto workers_view = command::GetCommonIni(*context_, "501");
  ASSERT_TRUE(workers_view.ok()) << workers_view.error();
  EXPECT_EQ(workers_view->qiniu_appkey, "AK-plain-access-key");
  EXPECT_EQ(workers_view->qiniu_appsecret, "SK-plain-secret-key");
  // What one key opened is never handed to a reader holding another.
  const fs::path other_key = fs::temp_directory_path() / ("quvix-other-" + platform::RandomToken().substr(0, 8));
  auto other_box = platform::SecretBox::FromKeyFile(other_key);
  ASSERT_TRUE(other_box.ok());
  // The same settings, database and kv store with another key, so the refusal comes from the key
  // alone.
  const command::Context other{settings_, db_, kv_, *other_box};
  EXPECT_NE(command::GetCommonIni(other, "501").error().find("存储密钥无法解密"), std::string::npos);
  fs::remove(other_key);

  auto loaded = Call("LoadLocalUploadSettings");
  ASSERT_EQ(loaded["message"], "操作成功");
  auto page_view = nlohmann::json::parse(std::string(loaded["savedSettings"]));
  EXPECT_EQ(page_view["qiniu_appkey"], "******");
  EXPECT_EQ(loaded.dump().find("plain"), std::string::npos);

  // The page sends the mask back unchanged: the stored key stays; a new value replaces it.
  form["qiniu_appkey"] = "******";
  form["qiniu_appsecret"] = "******";
  ASSERT_EQ(Call("SaveLocalUploadSettings", form)["status"], 1);
  EXPECT_EQ(command::GetCommonIni(*context_, "501")->qiniu_appkey, "AK-plain-access-key");
  form["qiniu_appkey"] = "AK-new";
  // An empty string is a real value, unlike the mask: it clears the stored secret.
  form["qiniu_appsecret"] = "";
  ASSERT_EQ(Call("SaveLocalUploadSettings", form)["status"], 1);
  EXPECT_EQ(command::GetCommonIni(*context_, "501")->qiniu_appkey, "AK-new");
  EXPECT_EQ(command::GetCommonIni(*context_, "501")->qiniu_appsecret, "");
}

TEST_F(UploadSettingsTest, ReadersReportTheirErrors) {
  EXPECT_EQ(command::GetCommonIni(*context_, "501").error(), "----未读取到CommonIni信息----");
  ASSERT_TRUE(db_.Insert("fa_config", {{"group", std::string("upserver")},
                                       {"title", std::string("common_ini")},
                                       {"rule", std::string("501")},
                                       {"value", std::string("{not json")}})
                  .ok());
  // The row went in without the save commands, so settings kept from an earlier read are dropped
  // first; otherwise the next read might not reach it.
  command::ForgetRecentSettings();
  EXPECT_TRUE(command::GetCommonIni(*context_, "501").error().starts_with("failed to unmarshal common_ini value: "));
  // This row has no rule: title_ini is read without a shop id.
  ASSERT_TRUE(db_.Insert("fa_config", {{"group", std::string("upserver")},
                                       {"title", std::string("title_ini")},
                                       {"value", std::string(R"({"channel_id_txt":7})")}})
                  .ok());
  command::ForgetRecentSettings();
  auto title = command::GetTitleIni(*context_);
  ASSERT_TRUE(title.ok());
  EXPECT_EQ(title->channel_id_txt, 7);
  // A field absent from the JSON stays 0 and is no error.
  EXPECT_EQ(title->channel_id_img, 0);
}

TEST(GenerateRandomString, LettersAndDigitsOfTheAskedLength) {
  std::vector<std::string> drawn;
  for (int i = 0; i < 200; ++i) drawn.push_back(command::GenerateRandomString(16));
  // Drawn together, past one pool of random bytes.
  for (std::string& s : command::GenerateRandomStrings(1000, 16)) drawn.push_back(std::move(s));
  std::set<std::string> seen;
  for (const std::string& s : drawn) {
    EXPECT_EQ(s.size(), 16u);
    EXPECT_EQ(s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos);
    seen.insert(s);
  }
  // With 62 characters and length 16 there are about 4.8e28 strings, so a repeat among these 1200
  // would point to random bytes used twice.
  EXPECT_EQ(seen.size(), drawn.size());
  EXPECT_TRUE(command::GenerateRandomStrings(0, 16).empty());
}

}  // namespace
}  // namespace quvix::testing

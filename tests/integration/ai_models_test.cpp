// Copying the AI catalogue from the vendor service, the settings screens' lists and the keys.
#include "integration/ai_title_fixture.h"

namespace quvix::testing {
namespace {

using nlohmann::json;

TEST_F(AiTitleTest, CatalogueCopyAddsOnlyWhatIsNewAndKeepsLocalKeys) {
  EXPECT_EQ(Call("Tongbu_model_1")["message"], "同步成功");
  EXPECT_EQ(Call("Tongbu_model_2")["message"], "同步成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_ai_pt"), 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_bigmodel"), 5);
  EXPECT_EQ(vendor_.requests().front(), "aa=1");
  // A key that came with the catalogue is sealed at rest like one the user enters.
  auto stored = db_.Query("SELECT apikey FROM fa_ai_pt WHERE ptlx = 9");
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(platform::SecretBox::LooksSealed(stored->front().Text("apikey")));
  EXPECT_EQ(*secrets_->Open(stored->front().Text("apikey")), "vendor-given-key-123456");

  ASSERT_EQ(Call("SaveApiKeySettings", {{"ptlx", "1"}, {"apikey", "sk-user-key-987654"}})["message"], "保存成功");
  json platforms = fakes::FakeVendorModels::DefaultPlatforms();
  platforms[0]["ptname"] = "renamed";
  platforms.push_back({{"ptlx", 12}, {"ptname", "gemini"}, {"apikey", ""}, {"apisecret", ""}, {"status", 1}});
  vendor_.SetLists(platforms, fakes::FakeVendorModels::DefaultChannels());
  EXPECT_EQ(Call("Tongbu_model_1")["message"], "同步成功");
  EXPECT_EQ(Call("Tongbu_model_2")["message"], "同步成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_ai_pt"), 5);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_bigmodel"), 5);
  auto kept = db_.Query("SELECT ptname, apikey FROM fa_ai_pt WHERE ptlx = 1");
  EXPECT_EQ(kept->front().Text("ptname"), "deepseek");
  EXPECT_EQ(*secrets_->Open(kept->front().Text("apikey")), "sk-user-key-987654");
}

TEST_F(AiTitleTest, VendorFailuresCopyNothing) {
  for (fakes::VendorMode mode : {fakes::VendorMode::BrokenBody, fakes::VendorMode::Drop}) {
    vendor_.SetMode(mode);
    for (const char* method : {"Tongbu_model_1", "Tongbu_model_2"}) {
      json answer = Call(method);
      EXPECT_EQ(answer["status"], -1);
      EXPECT_EQ(answer["message"], "未读取到服务端数据");
    }
  }
  vendor_.SetMode(fakes::VendorMode::Normal);
  vendor_.SetLists(json::array(), json::array());
  EXPECT_EQ(Call("Tongbu_model_1")["message"], "未读取到服务端数据");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_ai_pt") + Count("SELECT COUNT(*) FROM fa_title_bigmodel"), 0);
}

TEST_F(AiTitleTest, ListsShowKeysMaskedAndChannelsByKind) {
  EXPECT_EQ(json(Call("FetchList_bigmodels_select")), json::parse(R"({"status":-1,"message":"操作失败","data":[]})"));
  Call("Tongbu_model_1");
  Call("Tongbu_model_2");
  ASSERT_EQ(Call("SaveApiKeySettings", {{"ptlx", "7"}, {"apikey", "ark-secret-key-ABCD"}})["status"], 1);
  json platforms = vendor_.DefaultPlatforms();
  platforms.push_back({{"ptlx", 12}, {"ptname", "gemini"}, {"status", 1}});  // no channel of its own
  vendor_.SetLists(platforms, vendor_.DefaultChannels());
  Call("Tongbu_model_1");

  const nlohmann::ordered_json text_side = Call("FetchList_bigmodels_select");  // key order counts
  ASSERT_EQ(text_side["status"], 1);
  const std::string dumped = text_side.dump();
  EXPECT_EQ(dumped.find("ark-secret-key"), std::string::npos);
  EXPECT_EQ(dumped.find("vendor-given-key"), std::string::npos);
  std::map<int, nlohmann::ordered_json> by_ptlx;
  for (const auto& p : text_side["data"]) by_ptlx[p["ptlx"].get<int>()] = p;
  EXPECT_EQ(by_ptlx[7]["apikey"], "****ABCD");
  EXPECT_EQ(by_ptlx[1]["apikey"], "");
  EXPECT_TRUE(by_ptlx[12]["bigmodels"].is_null());
  ASSERT_EQ(by_ptlx[7]["bigmodels"].size(), 2u);
  EXPECT_EQ(by_ptlx[7]["bigmodels"][0]["lxname"], "图生");
  EXPECT_EQ(by_ptlx[7]["bigmodels"][1]["lxname"], "图生图");
  std::vector<std::string> keys;
  for (const auto& [k, v] : by_ptlx[7]["bigmodels"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "channel_id", "api_path", "ptlx", "lx", "modelname", "lxname",
                                            "chanel_name"}));

  json image_side = Call("FetchList_bigmodels_image_select");
  ASSERT_EQ(image_side["status"], 1);
  for (const auto& p : image_side["data"]) {
    if (p["ptlx"] != 7) {
      EXPECT_TRUE(p["bigmodels"].is_null()) << p.dump();
      continue;
    }
    ASSERT_EQ(p["bigmodels"].size(), 1u);
    EXPECT_EQ(p["bigmodels"][0]["lxname"], "图生图 豆包生图");
  }
}

TEST_F(AiTitleTest, KeysAreSealedAndOnlyKnownPlatformsTakeThem) {
  Call("Tongbu_model_1");
  EXPECT_EQ(Call("SaveApiKeySettings", {{"ptlx", "99"}, {"apikey", "x"}})["message"], "保存失败,未找到平台信息");
  EXPECT_EQ(Call("SaveApiKeySettings_image", {{"ptlx", "abc"}, {"apikey", "x"}, {"apisecret", "y"}})["message"],
            "保存失败,未找到平台信息");
  ASSERT_EQ(Call("SaveApiKeySettings_image",
                 {{"ptlx", "7"}, {"apikey", "img-key-1234"}, {"apisecret", "img-secret-5678"}})["message"],
            "保存成功");
  auto row = db_.Query("SELECT apikey, apisecret, update_time FROM fa_ai_pt WHERE ptlx = 7");
  ASSERT_TRUE(row.ok());
  for (const char* column : {"apikey", "apisecret"}) {
    const std::string stored = row->front().Text(column);
    EXPECT_TRUE(platform::SecretBox::LooksSealed(stored)) << column;
    EXPECT_EQ(stored.find("img-"), std::string::npos);
  }
  EXPECT_EQ(*secrets_->Open(row->front().Text("apisecret")), "img-secret-5678");
  EXPECT_GT(row->front().Int("update_time"), 0);
}

}  // namespace
}  // namespace quvix::testing

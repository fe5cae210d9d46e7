// The AI catalogue from the built-in vendor service (the default): copied with no outside host,
// called by the title worker, and hand-made channels beside it.
#include "handlers/create_title_processor.h"
#include "integration/ai_title_fixture.h"
#include "integration/batch_fixture.h"
#include "vendor/catalogue.h"

namespace quvix::testing {
namespace {

using json = nlohmann::json;

class BuiltInCatalogueTest : public AiTitleTest {
 protected:
  BuiltInCatalogueTest() { settings_.endpoints.vendor = "builtin"; }

  platform::Row RunTextJob(int64_t channel_row) {
    EXPECT_EQ(Call("SaveTitleSettings", {{"channel_id", std::to_string(channel_row)}})["message"], "保存成功");
    const fs::path sheet = WriteSheet(folder_.path() / "one.xlsx", {{"M1", "夏季渔夫帽"}});
    EXPECT_EQ(Call("DeliverTitleJob", TextJob(sheet))["message"], "任务提交成功");
    const int64_t id = Count("SELECT MAX(id) FROM fa_title_order");
    handlers::CreateTitleProcessor processor(*context_);
    EXPECT_TRUE(processor.ProcessTask(TitleTask("txt_title", id)).ok());
    return db_.Query("SELECT * FROM fa_title_order WHERE id = ?", {id})->front();
  }
};

TEST_F(BuiltInCatalogueTest, SyncOnAFreshDatabaseFillsBothListsAndTheTitleWorkerCallsTheChannel) {
  const auto catalogue = vendor::LoadCatalogue("").value();
  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    EXPECT_EQ(json(Call("Tongbu_model_1")), (json{{"status", 1}, {"message", "同步成功"}}));
    EXPECT_EQ(json(Call("Tongbu_model_2")), (json{{"status", 1}, {"message", "同步成功"}}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_ai_pt"), static_cast<int64_t>(catalogue.platforms.size()));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_bigmodel"), static_cast<int64_t>(catalogue.channels.size()));
  }
  const json text_side = Call("FetchList_bigmodels_select");
  ASSERT_EQ(text_side["status"], 1);
  EXPECT_EQ(text_side["data"].size(), catalogue.platforms.size());
  const json image_side = Call("FetchList_bigmodels_image_select");
  ASSERT_EQ(image_side["status"], 1);
  size_t image_channels = 0;
  for (const auto& p : image_side["data"])
    if (p["bigmodels"].is_array()) image_channels += p["bigmodels"].size();
  EXPECT_GE(image_channels, 2u);

  ASSERT_EQ(Call("SaveApiKeySettings", {{"ptlx", "1"}, {"apikey", "sk-test-0123456789abcdef"}})["status"], 1);
  providers_.SetReply(fakes::ProviderReply::Content, "新款夏季渔夫帽");
  const platform::Row order = RunTextJob(Count("SELECT id FROM fa_title_bigmodel WHERE channel_id = 101"));
  EXPECT_EQ(order.Int("status"), 1);
  EXPECT_EQ(order.Text("title_cn_end"), "新款夏季渔夫帽");
  ASSERT_EQ(providers_.requests().size(), 1u);
  EXPECT_EQ(providers_.requests()[0].path, "/deepseek/chat/completions");
  EXPECT_NE(providers_.requests()[0].body.find("\"deepseek-chat\""), std::string::npos);
}

TEST_F(BuiltInCatalogueTest, AHandMadeChannelIsListedUsedEditedKeptBySyncAndDeleted) {
  ASSERT_EQ(Call("Tongbu_model_1")["status"], 1);
  struct Refusal {
    json args;
    const char* message;
  };
  const Refusal refusals[] = {
      {{{"ptlx", "1"}, {"lx", "1"}, {"modelname", " "}}, "请填写模型名称"},
      {{{"ptlx", "1"}, {"lx", "4"}, {"modelname", "m"}}, "模型类型只能是文生、图生或图生图"},
      {{{"ptlx", "99"}, {"lx", "1"}, {"modelname", "m"}}, "未找到平台信息,请先同步模型1"},
      {{{"id", "424242"}, {"ptlx", "1"}, {"lx", "1"}, {"modelname", "m"}}, "未找到自定义模型"},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(json(Call("SaveCustomBigmodel", r.args)), (json{{"status", -1}, {"message", r.message}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_bigmodel"), 0);

  ASSERT_EQ(Call("SaveCustomBigmodel",
                 {{"ptlx", "1"}, {"lx", "1"}, {"modelname", "deepseek-v4"}, {"remark", "新模型"}})["message"],
            "保存成功");
  ASSERT_EQ(Call("SaveCustomBigmodel", {{"ptlx", "7"}, {"lx", "3"}, {"modelname", "seedream-5"}})["message"],
            "保存成功");
  ASSERT_EQ(Call("Tongbu_model_2")["message"], "同步成功");
  const json mine = Call("FetchList_custom_bigmodels");
  ASSERT_EQ(mine["data"].size(), 2u);
  EXPECT_EQ(mine["data"][0]["channel_id"], 1000000);
  EXPECT_EQ(mine["data"][0]["ptname"], "deepseek");
  EXPECT_EQ(mine["data"][0]["lxname"], "文生");
  EXPECT_EQ(mine["data"][0]["remark"], "新模型");
  EXPECT_EQ(mine["data"][1]["channel_id"], 1000001);
  const int64_t row = mine["data"][0]["id"];

  // Listed with the catalogue's channels and called like them.
  bool listed = false;
  const json text_side = Call("FetchList_bigmodels_select");
  for (const auto& p : text_side["data"])
    if (p["ptlx"] == 1)
      for (const auto& c : p["bigmodels"]) listed |= c["modelname"] == "deepseek-v4";
  EXPECT_TRUE(listed);
  ASSERT_EQ(Call("SaveApiKeySettings", {{"ptlx", "1"}, {"apikey", "sk-test-0123456789abcdef"}})["status"], 1);
  providers_.SetReply(fakes::ProviderReply::Content, "标题");
  EXPECT_EQ(RunTextJob(row).Int("status"), 1);
  ASSERT_EQ(providers_.requests().size(), 1u);
  EXPECT_NE(providers_.requests()[0].body.find("\"deepseek-v4\""), std::string::npos);

  ASSERT_EQ(Call("SaveCustomBigmodel",
                 {{"id", std::to_string(row)}, {"ptlx", "1"}, {"lx", "1"}, {"modelname", "deepseek-v4.1"}})["message"],
            "保存成功");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_bigmodel WHERE modelname = 'deepseek-v4.1' AND channel_id = 1000000"),
            1);
  // A catalogue channel is not the seller's to edit or delete here.
  const int64_t catalogue_row = Count("SELECT id FROM fa_title_bigmodel WHERE channel_id = 101");
  EXPECT_EQ(Call("DeleteCustomBigmodel", {{"id", std::to_string(catalogue_row)}})["message"], "未找到自定义模型");
  EXPECT_EQ(Call("DeleteCustomBigmodel", {{"id", std::to_string(row)}})["message"], "删除成功");
  EXPECT_EQ(Call("FetchList_custom_bigmodels")["data"].size(), 1u);
}

}  // namespace
}  // namespace quvix::testing

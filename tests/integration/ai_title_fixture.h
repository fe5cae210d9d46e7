/*
 * Gives the title tests an application whose outside services are local fakes, with helpers to
 * choose a channel and build job arguments and tasks. The constructor points the endpoints at the
 * fakes, and SetUp then empties the tables. A test calls ChooseChannel before it submits a job,
 * because a job is refused without a saved channel and key. TitleTask builds the message a worker
 * takes, so a test can run an order without waiting for the queue.
 */
#pragma once
// The AI title methods and worker in-process against the test MariaDB and Redis, with the vendor
// catalogue, the model services and a forward proxy faked.
#include <gtest/gtest.h>

#include "fakes/fake_ai_providers.h"
#include "fakes/fake_forward_proxy.h"
#include "fakes/fake_vendor_models.h"
#include "integration/app_fixture.h"
#include "integration/batch_fixture.h"

namespace quvix::testing {

class AiTitleTest : public AppTest {
 protected:
  // The fakes are members, so they are already built when this body asks for their addresses, and
  // the endpoints are in place before SetUp runs.
  AiTitleTest() {
    settings_.endpoints.vendor = vendor_.origin();
    for (const char* name : {"deepseek", "claude", "doubao", "gemini", "openrouter"})
      settings_.endpoints.providers[name] = providers_.base(name);
    settings_.endpoints.ark = providers_.base("ark") + "/";
    settings_.endpoints.openai_compat = providers_.base("compat");
    settings_.agent_port = std::to_string(proxy_.port());
  }

  void SetUp() override {
    AppTest::SetUp();
    ResetAi();
  }

  // Empty AI tables, settings and Redis.
  void ResetAi() {
    ResetData();
    for (const char* table : {"fa_ai_pt", "fa_title_bigmodel", "fa_temp_order_mb", "fa_title_order", "fa_title_mb"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
  }

  // Catalogue copied, the key saved for the platform, and the channel chosen for titles.
  void ChooseChannel(int64_t channel_id, int64_t ptlx, const std::string& key = "sk-test-0123456789abcdef") {
    // The catalogue is copied only while the platform table is empty, so a second call in one test
    // works on the same rows.
    if (Count("SELECT COUNT(*) FROM fa_ai_pt") == 0) {
      ASSERT_EQ(Call("Tongbu_model_1")["message"], "同步成功");
      ASSERT_EQ(Call("Tongbu_model_2")["message"], "同步成功");
    }
    ASSERT_EQ(Call("SaveApiKeySettings", {{"ptlx", std::to_string(ptlx)}, {"apikey", key}})["status"], 1);
    // SaveTitleSettings takes the table's row id, not the channel number, so 101 is looked up
    // first.
    const int64_t row = Count("SELECT id FROM fa_title_bigmodel WHERE channel_id = ?", {channel_id});
    ASSERT_EQ(Call("SaveTitleSettings", {{"channel_id", std::to_string(row)}})["message"], "保存成功");
  }

  platform::MethodArgs TextJob(const std::string& sheet, const std::string& prompt = "改写标题") {
    return {{"title_type", "1"}, {"excel_path", sheet}, {"prompt", prompt}, {"qianzhui_cn", "前"}, {"ratio", "0.5"}};
  }
  platform::MethodArgs PhotoJob(const std::string& folder) {
    return {{"title_type", "2"}, {"image_path", folder}, {"prompt", "看图写标题"}, {"ratio", "0.3"}};
  }

  static platform::queue::Task TitleTask(const std::string& msgtype, int64_t id) {
    platform::queue::Task task;
    task.type = "create_title";
    task.payload = nlohmann::json{{"msgtype", msgtype}, {"id", id}}.dump();
    return task;
  }

  fakes::FakeVendorModels vendor_;
  fakes::FakeAiProviders providers_;
  fakes::FakeForwardProxy proxy_;
  TempFolder folder_{"quvix-ai-title"};
};

}  // namespace quvix::testing

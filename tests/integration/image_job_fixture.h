/*
 * Prepares the database for image job tests and wraps the commands they start from. Each test
 * begins with two platforms, their keys sealed, and one image channel on each. A test then picks a
 * channel with ChooseChannel, writes photos and a sheet, hands them over with Deliver, and looks
 * at the outcome through Orders and QueuedImageTasks. The channel must be chosen by its local row
 * id, which SetUp leaves in ark_row_ and openai_row_.
 */
#pragma once
// AI image jobs in-process: an image channel with a sealed key, a folder of real photos and a
// sheet of model numbers and picture texts.
#include "fakes/fake_image_providers.h"
#include "integration/batch_fixture.h"
#include "tasks/task_types.h"
#include "tools/ai_channel.h"

namespace quvix::testing {

class ImageJobTest : public AppTest {
 protected:
  // Taken from the fake providers themselves, so the key stored for a platform and the one its
  // fake knows cannot drift apart.
  static constexpr const char* kArkKey = fakes::FakeImageProviders::kArkKey;
  static constexpr const char* kOpenAiKey = fakes::FakeImageProviders::kOpenAiKey;
  // These go into the channel_id column and are not the row ids that ChooseChannel expects.
  static constexpr int64_t kArkChannel = 301;
  static constexpr int64_t kOpenAiChannel = 302;

  void SetUp() override {
    AppTest::SetUp();
    ResetAi();
  }

  // No orders, jobs or settings; the two platforms with their keys and one image channel each.
  void ResetAi() {
    ASSERT_TRUE(db_.Exec("DELETE FROM fa_config").ok());
    // Settings are also remembered in memory, so deleting the rows alone would let a previous
    // test's choice live on.
    command::ForgetRecentSettings();
    for (const char* table : {"fa_image_ai_order", "fa_temp_order_mb", "fa_ai_pt", "fa_title_bigmodel"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
    AddPlatform(tools::kPlatformArk, "doubao", kArkKey);
    AddPlatform(tools::kPlatformOpenAiCompat, "openai", kOpenAiKey);
    // The ids are kept because rows are inserted anew on each reset, so a test cannot assume fixed
    // values.
    ark_row_ = AddChannel(kArkChannel, tools::kPlatformArk, "doubao-seededit-3-0-i2i");
    openai_row_ = AddChannel(kOpenAiChannel, tools::kPlatformOpenAiCompat, "gpt-image-1");
  }

  void AddPlatform(int ptlx, const std::string& name, const std::string& key) {
    ASSERT_TRUE(
        db_.Insert("fa_ai_pt",
                   {{"ptlx", int64_t{ptlx}}, {"ptname", name}, {"apikey", secrets_->Seal(key)}, {"status", int64_t{1}}})
            .ok());
  }

  // The channel's local row id.
  int64_t AddChannel(int64_t channel_id, int ptlx, const std::string& model) {
    // The model name also serves as the channel's display name. A failed insert is recorded and
    // returns 0, which ChooseChannel would then pass on as a row id.
    auto inserted = db_.Insert("fa_title_bigmodel", {{"channel_id", channel_id},
                                                     {"ptlx", int64_t{ptlx}},
                                                     {"lx", int64_t{3}},
                                                     {"modelname", model},
                                                     {"channel_name", model},
                                                     {"api_path", "/images"},
                                                     {"status", int64_t{1}}});
    EXPECT_TRUE(inserted.ok());
    return inserted.ok() ? static_cast<int64_t>(inserted->insert_id) : 0;
  }

  void ChooseChannel(int64_t row_id) {
    // The command's parameter is called channel_id but takes the local row id: pass ark_row_, not
    // kArkChannel.
    auto saved = Call("SaveImageSettings", {{"channel_id", std::to_string(row_id)}});
    ASSERT_EQ(saved["message"], "保存成功") << saved.dump();
  }

  // Photos directly in the folder.
  static fs::path MakePhotos(const fs::path& folder, const std::vector<std::string>& names, int width = 8,
                             int height = 6) {
    // Only the folder itself is created, so the names must be plain file names without subfolders.
    fs::create_directories(folder);
    for (const auto& name : names) WritePhoto(folder / name, width, height);
    return folder;
  }

  // Sizes are passed as text, as a form sends them, which lets a test hand in values that are not
  // numbers.
  nlohmann::ordered_json Deliver(const fs::path& photos, const fs::path& sheet, const std::string& width = "64",
                                 const std::string& height = "48") {
    return Call("DeliverImageJob", {{"image_path", photos.string()},
                                    {"excel_path", sheet.string()},
                                    {"prompt", "换成白色背景"},
                                    {"ratio", "0.7"},
                                    {"width", width},
                                    {"height", height}});
  }

  // Oldest first, so orders can be matched by position. A failed query is recorded and gives no
  // rows.
  platform::Rows Orders() {
    auto rows = db_.Query("SELECT * FROM fa_image_ai_order ORDER BY id");
    EXPECT_TRUE(rows.ok());
    return rows.ok() ? std::move(rows).value() : platform::Rows{};
  }

  std::vector<platform::queue::TaskInfo> QueuedImageTasks() {
    std::vector<platform::queue::TaskInfo> all;
    platform::queue::Inspector inspector(kv_);
    // Covers tasks ready now and tasks set for later, but not ones already taken by a worker. A
    // state that cannot be listed is skipped without a failure, so an empty result alone does not
    // prove that the listing worked.
    for (auto state : {platform::queue::TaskState::Pending, platform::queue::TaskState::Scheduled}) {
      auto page = inspector.ListTasks(tasks::kTypeCreateImage, state);
      if (page) all.insert(all.end(), page->begin(), page->end());
    }
    return all;
  }

  int64_t ark_row_ = 0;
  int64_t openai_row_ = 0;
};

}  // namespace quvix::testing

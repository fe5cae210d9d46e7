#pragma once
// Real material for local-upload tests: photo folders of tiny JPEG/PNG files, title sheets written
// as .xlsx, and an App fixture with an active shop, its upload settings and a quote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command/active_shop.h"
#include "command/settings_store.h"
#include "integration/app_fixture.h"
#include "platform/crypto.h"
#include "platform/queue/inspector.h"
#include "platform/xlsx_writer.h"
#include "support/pictures.h"
#include "tools/batch_intake.h"

namespace quvix::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  explicit TempFolder(const std::string& label = "quvix-batch")
      : path_(fs::temp_directory_path() / (label + "-" + platform::RandomToken().substr(0, 10))) {
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One model's sub-folder and the file names in it (a name may hold "/" for a nested folder).
struct ModelPhotos {
  std::string model;
  std::vector<std::string> files;
};

// "A1-1.jpg" … "A1-<count>.jpg"
inline std::vector<std::string> NumberedPhotos(const std::string& model, int count,
                                               const std::string& extension = ".jpg",
                                               const std::string& separator = "-") {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back(model + separator + std::to_string(i) + extension);
  return names;
}

// root/<model>/<file> for every model; returns root.
inline fs::path MakePhotoFolder(const fs::path& root, const std::vector<ModelPhotos>& models) {
  fs::create_directories(root);
  for (const auto& m : models) {
    fs::create_directories(root / m.model);
    for (const auto& file : m.files) WritePhoto(root / m.model / file);
  }
  return root;
}

// A title sheet: each row's cells in columns A, B, C …
inline fs::path WriteSheet(const fs::path& path, const std::vector<std::vector<std::string>>& rows) {
  Status saved = platform::WriteXlsx(path, rows);
  EXPECT_TRUE(saved.ok()) << saved.error();
  return path;
}

class BatchTest : public AppTest {
 protected:
  static constexpr int64_t kShop = 501;
  static constexpr const char* kQuote = "Q-100";

  void SetUp() override {
    AppTest::SetUp();
    for (const char* table : {"fa_imagegroup", "fa_imagetask", "fa_template_replace", "fa_quote"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
    ActivateShop(kShop);
    AddQuote(kQuote);
    models::CommonIni settings;
    settings.publish_speed = 6;
    SaveSettings(settings);
  }

  void ActivateShop(int64_t shop_id, int shop_type = 2) {
    ASSERT_TRUE(db_.Exec("UPDATE fa_shop SET isnowused = 0").ok());
    ASSERT_TRUE(db_.Insert("fa_shop", {{"shop_id", shop_id},
                                       {"shop_name", "店铺" + std::to_string(shop_id)},
                                       {"shop_type", int64_t{shop_type}},
                                       {"cookie", secrets_->Seal("c=1")},
                                       {"isvalid", int64_t{1}},
                                       {"isnowused", int64_t{1}}})
                    .ok());
    command::TheActiveShop().Set(shop_id, "店铺" + std::to_string(shop_id));
  }

  void SaveSettings(const models::CommonIni& settings, int64_t shop_id = kShop) {
    ASSERT_FALSE(command::SaveRecord(*context_, command::kCommonIni, std::to_string(shop_id), [&](const auto&) {
      return models::ToJson(command::SealCredentials(*context_, settings));
    }));
  }

  void AddQuote(const std::string& quote_id, const std::string& optionvalue = "") {
    ASSERT_TRUE(
        db_.Insert("fa_quote", {{"quote_id", quote_id}, {"shop_id", kShop}, {"optionvalue", optionvalue}}).ok());
  }

  // The rows of a query that must succeed.
  platform::Rows Select(const std::string& sql, const platform::Params& params = {}) {
    auto rows = db_.Query(sql, params);
    EXPECT_TRUE(rows.ok()) << sql << ": " << (rows.ok() ? "" : rows.error());
    return rows.ok() ? std::move(rows).value() : platform::Rows{};
  }

  // Every upload task waiting in the queue, pending and scheduled.
  std::vector<platform::queue::TaskInfo> QueuedUploads() {
    std::vector<platform::queue::TaskInfo> all;
    platform::queue::Inspector inspector(kv_);
    for (auto state : {platform::queue::TaskState::Pending, platform::queue::TaskState::Scheduled})
      for (int page = 1;; ++page) {
        auto listed = inspector.ListTasks("upload_image", state, page);
        if (!listed || listed->empty()) break;
        all.insert(all.end(), listed->begin(), listed->end());
      }
    return all;
  }

  // The page's form for a batch of this folder and sheet.
  platform::MethodArgs BatchArgs(const fs::path& photos, const fs::path& sheet, const std::string& lunbo = "1#2",
                                 const std::string& chima = "3") {
    return {{"quote_id", kQuote},   {"excel_path", sheet.string()}, {"image_path", photos.string()},
            {"lunbo_order", lunbo}, {"chima_order", chima},         {"use_replace_title", "1"},
            {"use_rand_lunbo", "1"}};
  }

  // A folder and a sheet in one step: the sheet names the models in order with title "<model> 标题".
  platform::MethodArgs SimpleBatch(const std::vector<ModelPhotos>& models, const std::string& lunbo = "1#2") {
    std::vector<std::vector<std::string>> rows;
    for (const auto& m : models) rows.push_back({m.model, m.model + " 标题"});
    const fs::path photos =
        MakePhotoFolder(folder_.path() / ("photos-" + platform::RandomToken().substr(0, 6)), models);
    return BatchArgs(photos, WriteSheet(photos.string() + ".xlsx", rows), lunbo);
  }

  TempFolder folder_;
};

}  // namespace quvix::testing

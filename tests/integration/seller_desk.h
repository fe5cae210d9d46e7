#pragma once
// A seller's whole set-up against the real quvix_server process: the fake ERP and image hosts,
// a shop switched on through its cookie, upload settings, a quote read from the ERP, and a batch
// of real photos with a title sheet. Everything goes through the local API, as the page does it.
#include <gtest/gtest.h>
#include "support/build_paths.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "fakes/fake_erp.h"
#include "fakes/fake_image_hosts.h"
#include "integration/batch_fixture.h"
#include "integration/server_process.h"
#include "platform/db.h"
#include "platform/kv.h"

namespace quvix::testing {

enum class Host { Album, ObjectStorage, Aggregate };

// The gamelog lines of the progress stream, in arrival order.
class ProgressLog {
 public:
  ProgressLog(int port, std::string token) {
    reader_ = std::thread([this, port, token = std::move(token)] {
      while (!stop_) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(10, 0);  // events come every second; a reconnect would miss lines
        std::string pending;
        client.Get("/subscribe/sysenv", {{"X-Quvix-Token", token}}, [&](const char* data, size_t length) {
          pending.append(data, length);
          for (size_t end; (end = pending.find("\n\n")) != std::string::npos; pending.erase(0, end + 2))
            Take(pending.substr(0, end));
          return !stop_;
        });
      }
    });
  }
  ~ProgressLog() {
    stop_ = true;
    reader_.join();
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // True once `count` received lines start with `prefix` (false after `wait`).
  bool WaitForLines(const std::string& prefix, size_t count, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, wait, [&] {
      return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
               return line.starts_with(prefix);
             })) >= count;
    });
  }

 private:
  void Take(const std::string& frame) {
    if (frame.rfind("event:gamelog\n", 0) != 0) return;
    const size_t at = frame.find("\ndata:");
    if (at == std::string::npos) return;
    // One event carries the lines of a broadcast cycle as a JSON array.
    auto lines = nlohmann::json::parse(frame.substr(at + 6), nullptr, false);
    if (!lines.is_array()) return;
    {
      std::lock_guard lock(mutex_);
      for (const auto& line : lines) lines_.push_back(line.get<std::string>());
    }
    arrived_.notify_all();
  }

  std::atomic<bool> stop_{false};
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
};

// Servers of a test's own instead of the shared test ones (0: the shared one), and how long any
// outside request may take.
struct DeskServices {
  int db_port = 0;
  int redis_port = 0;
  int timeout_s = 5;
};

class SellerDesk {
 public:
  static constexpr int64_t kShopId = 9101;
  static constexpr const char* kCookie = "dxm_i=seller; JSESSIONID=FLOWSECRET";
  static constexpr const char* kQuoteId = "Q9101";
  static constexpr const char* kAlbumFiles = "https://album.example/";
  static constexpr const char* kStorageFiles = "https://cdn.example";

  // folder "8" with Redis database 8: its own port, its own queue.
  explicit SellerDesk(int port = 28898, DeskServices services = {})
      : port_(port), services_(services), db_(DbOptionsFor(services)) {
    const int timeout_s = services.timeout_s;
    config_ = {
        .redis_db = 8, .sseport = port, .threadnum = 3, .db_port = services.db_port, .redis_port = services.redis_port};
    extras_.systemini = std::string("  bucketname: ") + fakes::FakeImageHosts::kBucket + "\n";
    extras_.sections = "endpoints:\n  erp: " + erp_.origin() + "\n  album_file: " + kAlbumFiles +
                       "\n  album_image: " + fakes::AlbumDesk::kImageOrigin +
                       "\n  album_storage: " + hosts_.album_storage() + "\n  qiniu_upload: " + hosts_.object_storage() +
                       "\n  juhe: " + hosts_.aggregate() +
                       "\nhttp:\n  connect_timeout_s: 2\n  timeout_s: " + std::to_string(timeout_s) + "\n";
    erp_.SetAccount(kCookie, fakes::UserInfoReply("flow01", 91, {{kShopId, "流程店", "pddkj"}}));
    erp_.SetProduct("/api/pddkjProduct/quoteEdit.json", kQuoteId, ReadFixture("quote/temu.json"));
    ResetStores();
    Start();
  }

  // Starts (or starts again) the program on the same folder and data.
  void Start() {
    server_.reset();
    server_ = std::make_unique<ServerProcess>("8", config_, folder_.path(), extras_);
    ASSERT_TRUE(server_->WaitUntilServing(port_)) << server_->Output();
    token_ = server_->Token();
  }
  void Kill() { server_->Kill(); }

  nlohmann::json Call(const std::string& method, const nlohmann::json& args = nlohmann::json::object()) {
    return testing::Call(port_, token_, method, args);
  }

  // The account's shop is of this platform, and the quote is read from that platform's path.
  void SellOn(const std::string& platform, const std::string& quote_path, const std::string& quote_fixture) {
    erp_.SetAccount(kCookie, fakes::UserInfoReply("flow01", 91, {{kShopId, "流程店", platform}}));
    erp_.SetProduct(quote_path, kQuoteId, ReadFixture("quote/" + quote_fixture));
  }

  // A shop switched on through its pasted cookie, its settings, a SKU template and the quote.
  void PrepareShop(Host host, int publish_speed, bool draft = false) {
    ASSERT_EQ(Call("AddShop", {{"shop_name", ""}, {"shop_type", "0"}})["status"], 1);
    auto placeholder = db_.Query("SELECT id FROM fa_shop WHERE shop_id = 0");
    ASSERT_TRUE(placeholder && !placeholder->empty());
    ASSERT_EQ(Call("SaveShopCkData", {{"id", placeholder->front().Text("id")}, {"cookie", kCookie}})["status"], 1);
    auto shop = db_.Query("SELECT id FROM fa_shop WHERE shop_id = ?", {kShopId});
    ASSERT_TRUE(shop && !shop->empty());
    ASSERT_EQ(Call("UpdateShopUsedStatus", {{"id", shop->front().Text("id")}, {"isnowused", "1"}})["status"], 1);
    auto saved = Call("SaveLocalUploadSettings", SettingsForm(host, publish_speed, draft));
    ASSERT_EQ(saved["status"], 1) << saved.dump();
    auto sku = Call(
        "AddMoban_sku_localup",
        {{"mblx", "3"}, {"template_name", "红S"}, {"template_content", "红色|S"}, {"replaced_content", "#####-RS"}});
    ASSERT_EQ(sku["status"], 1) << sku.dump();
    auto pulled = Call("DoPullQuote", {{"quote_id", kQuoteId}});
    ASSERT_EQ(pulled["status"], 1) << pulled.dump();
  }

  // The upload settings again, with some fields changed (the form always sends all of them).
  nlohmann::json SaveSettings(Host host, int publish_speed, const nlohmann::json& changed) {
    nlohmann::json form = SettingsForm(host, publish_speed, false);
    form.update(changed);
    return Call("SaveLocalUploadSettings", form);
  }

  nlohmann::json Publish(const fs::path& photos, const fs::path& sheet, const std::string& carousel,
                         const std::string& sizes) {
    return Call("PublicProduct", {{"quote_id", kQuoteId},
                                  {"excel_path", sheet.string()},
                                  {"image_path", photos.string()},
                                  {"lunbo_order", carousel},
                                  {"chima_order", sizes},
                                  {"use_replace_title", "0"},
                                  {"use_rand_lunbo", "0"}});
  }

  // Waits until `count` listings arrived and the products are settled.
  bool WaitForListings(size_t count, std::chrono::seconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      if (erp_.listings().size() >= count &&
          Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status IN (0, 2)") == 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  int64_t Count(const std::string& sql, const platform::Params& params = {}) {
    auto rows = db_.Query(sql, params);
    return rows && !rows->empty() ? rows->front().Int("n") : -1;
  }

  // The address the listing must carry for a stored photo.
  std::string FullAddress(Host host, const std::string& image_url) const {
    switch (host) {
      case Host::Album: return kAlbumFiles + image_url;
      case Host::ObjectStorage: return kStorageFiles + image_url;
      case Host::Aggregate: return image_url;
    }
    return image_url;
  }

  fakes::FakeErp& erp() { return erp_; }
  fakes::FakeImageHosts& hosts() { return hosts_; }
  platform::DbPool& db() { return db_; }
  platform::Kv& kv() { return *kv_; }
  int port() const { return port_; }
  ServerProcess& server() { return *server_; }

 private:
  static std::string ReadFixture(const std::string& name) {
    std::ifstream in(SourceDir() + "/tests/fixtures/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static nlohmann::json SettingsForm(Host host, int publish_speed, bool draft) {
    nlohmann::json form = {{"publish_speed", std::to_string(publish_speed)},
                           {"del_image_speed", "600"},
                           {"use_huohao", "1"},
                           {"use_huohao_sku", "1"},
                           {"use_huohao_sku_mb", "1"},
                           {"use_qiniu_cos", host == Host::Album ? "0" : "1"},
                           {"gallery_type", host == Host::Aggregate ? "2" : "1"},
                           {"save_to_draft", draft ? "1" : "0"}};
    if (host == Host::ObjectStorage) {
      form["qiniu_appkey"] = fakes::FakeImageHosts::kAccessKey;
      form["qiniu_appsecret"] = fakes::FakeImageHosts::kSecretKey;
      form["qiniu_imageurl"] = kStorageFiles;
    }
    if (host == Host::Aggregate) form["qiniu_appkey"] = fakes::FakeImageHosts::kAggregateToken;
    return form;
  }

  static platform::DbOptions DbOptionsFor(DeskServices services) {
    platform::DbOptions options = TestDbOptions();
    if (services.db_port) options.port = services.db_port;
    return options;
  }

  // The process's Redis database and the local-upload tables start empty.
  void ResetStores() {
    platform::KvOptions options = TestKvOptions();
    options.db = 8;
    if (services_.redis_port) options.port = services_.redis_port;
    kv_.emplace(options);
    ASSERT_TRUE(kv_->Command({"FLUSHDB"}).ok());
    for (const char* table :
         {"fa_shop", "fa_config", "fa_quote", "fa_template_replace", "fa_imagegroup", "fa_imagetask", "fa_producttask"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
  }

  int port_;
  DeskServices services_;
  fakes::FakeErp erp_;
  fakes::FakeImageHosts hosts_;
  platform::DbPool db_;
  std::optional<platform::Kv> kv_;
  ServerConfig config_;
  ServerExtras extras_;
  TempFolder folder_{"quvix-seller"};
  std::unique_ptr<ServerProcess> server_;
  std::string token_;
};

// A batch of `count` models with two photos each, submitted from `batch`/photos.
inline void SubmitBatch(SellerDesk& desk, TempFolder& batch, const std::string& prefix, int count) {
  std::vector<ModelPhotos> models;
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= count; ++i) {
    const std::string model = prefix + std::to_string(i);
    models.push_back({model, NumberedPhotos(model, 2)});
    rows.push_back({model, "折叠伞 " + model});
  }
  const fs::path photos = MakePhotoFolder(batch.path() / "photos", models);
  const fs::path sheet = WriteSheet(batch.path() / "titles.xlsx", rows);
  ASSERT_EQ(desk.Publish(photos, sheet, "1#2", "1#1#1#1")["message"], "数据提交成功");
}

// How many times the ERP received a listing of each title.
inline std::map<std::string, int> ListingsByTitle(SellerDesk& desk) {
  std::map<std::string, int> listed;
  for (const auto& received : desk.erp().listings()) ++listed[received.Listing()["productName"].get<std::string>()];
  return listed;
}

inline size_t LinesContaining(const ProgressLog& progress, const std::string& text) {
  size_t n = 0;
  for (const auto& line : progress.lines()) n += line.find(text) != std::string::npos;
  return n;
}

}  // namespace quvix::testing

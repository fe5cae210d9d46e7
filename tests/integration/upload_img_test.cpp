// The upload worker against real MariaDB and Redis, with the ERP and the three image hosts faked.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <vips/vips8>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "command/clock.h"
#include "command/redis_keys.h"
#include "command/settings_store.h"
#include "fakes/fake_image_hosts.h"
#include "handlers/upload_img_processor.h"
#include "integration/app_fixture.h"
#include "models/local_upload.h"
#include "models/payloads.h"
#include "platform/log.h"
#include "platform/queue/inspector.h"
#include "platform/queue/outcome.h"
#include "tasks/enqueue_options.h"
#include "tools/batch_photo.h"

namespace quvix::testing {
namespace {

namespace fs = std::filesystem;
using fakes::FakeImageHosts;
using fakes::HostMode;
using fakes::ImageHost;

constexpr int64_t kShopId = 7001;
constexpr const char* kQuoteId = "Q88";
constexpr const char* kModel = "A1";
constexpr int kWidth = 37, kHeight = 21;

platform::queue::Task UploadTask(std::string payload) {
  platform::queue::Task task;
  task.type = "upload_image";
  task.payload = std::move(payload);
  return task;
}

// A group of photos as the batch intake leaves it: rows, files and upload tokens.
struct Group {
  int64_t group_id = 0;
  int64_t product_id = 0;
  std::vector<models::UploadImgPayload> photos;
};

models::CommonIni Album() { return {}; }
models::CommonIni ObjectStorage() {
  models::CommonIni ini;
  ini.use_qiniu_cos = 1;
  ini.gallery_type = "1";
  ini.qiniu_imageurl = "https://cdn.shop.example";
  ini.qiniu_appkey = FakeImageHosts::kAccessKey;
  ini.qiniu_appsecret = FakeImageHosts::kSecretKey;
  ini.qiniu_bucketname = FakeImageHosts::kBucket;
  return ini;
}
models::CommonIni Aggregate() {
  models::CommonIni ini;
  ini.use_qiniu_cos = 1;
  ini.gallery_type = "2";
  ini.qiniu_appkey = FakeImageHosts::kAggregateToken;
  return ini;
}

class UploadImgTest : public AppTest {
 protected:
  UploadImgTest() {
    settings_.endpoints.album_storage = hosts_.album_storage();
    settings_.endpoints.qiniu_upload = hosts_.object_storage();
    settings_.endpoints.juhe = hosts_.aggregate();
    settings_.default_bucket = FakeImageHosts::kBucket;
    settings_.default_image_url = "https://cdn.default.example";
    settings_.default_app_key = FakeImageHosts::kAccessKey;
    settings_.default_app_secret = FakeImageHosts::kSecretKey;
    settings_.http = {2, 2};  // a hanging host frees the worker quickly
    folder_ = fs::temp_directory_path() / ("quvix-upload-" + platform::RandomToken().substr(0, 10));
  }

  void SetUp() override {
    AppTest::SetUp();
    for (const char* table : {"fa_imagetask", "fa_imagegroup"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
    fs::create_directories(folder_ / kModel);
    ASSERT_TRUE(db_.Insert("fa_shop", {{"shop_id", kShopId},
                                       {"shop_type", int64_t{2}},
                                       {"isvalid", int64_t{1}},
                                       {"cookie", secrets_->Seal("dxm_session=abc")}})
                    .ok());
  }

  void TearDown() override {
    fs::remove_all(folder_);
    AppTest::TearDown();
  }

  void SaveSettings(models::CommonIni ini) {
    ASSERT_TRUE(db_.Insert("fa_config", {{"name", command::GenerateRandomString(20)},
                                         {"group", settings_.settings_group},
                                         {"title", std::string(command::kCommonIni)},
                                         {"type", std::string("array")},
                                         {"rule", std::to_string(kShopId)},
                                         {"value", models::ToJson(command::SealCredentials(*context_, ini)).dump()}})
                    .ok());
    command::ForgetRecentSettings();
  }

  // `count` photos of one model, the product task at `product_status`, the batch keyed by `date`.
  Group MakeGroup(int count, int product_status = models::kProductWaiting,
                  const std::string& date = command::LocalDateKey()) {
    Group g;
    auto group = db_.Insert("fa_imagegroup", {{"shop_id", kShopId},
                                              {"quote_id", std::string(kQuoteId)},
                                              {"xinghaostr", std::string(kModel)},
                                              {"lunbo_num", int64_t{count}},
                                              {"valid", int64_t{1}}});
    EXPECT_TRUE(group.ok());
    g.group_id = static_cast<int64_t>(group->insert_id);
    auto product = db_.Insert("fa_producttask", {{"shop_id", kShopId},
                                                 {"quote_id", std::string(kQuoteId)},
                                                 {"group_id", g.group_id},
                                                 {"newxinghao", std::string(kModel)},
                                                 {"lunbo_num", int64_t{count}},
                                                 {"status", int64_t{product_status}}});
    EXPECT_TRUE(product.ok());
    g.product_id = static_cast<int64_t>(product->insert_id);
    for (int i = 1; i <= count; ++i) {
      const std::string name =
          std::string(kModel) + "-" + std::to_string(g.group_id) + "-" + std::to_string(i) + ".jpg";
      WritePhoto(folder_ / kModel / name);
      auto image = db_.Insert("fa_imagetask", {{"shop_id", kShopId},
                                               {"quote_id", std::string(kQuoteId)},
                                               {"group_id", g.group_id},
                                               {"paixu", int64_t{i}},
                                               {"localpath", name},
                                               {"parent_path", folder_.string() + "/"},
                                               {"xinghaostr", std::string(kModel)},
                                               {"valid", int64_t{1}}});
      EXPECT_TRUE(image.ok());
      models::UploadImgPayload p{static_cast<int64_t>(image->insert_id),
                                 kShopId,
                                 g.group_id,
                                 kQuoteId,
                                 (folder_ / kModel).string(),
                                 name,
                                 name,
                                 0,
                                 command::GenerateRandomString(16),
                                 date};
      EXPECT_TRUE(kv_.HSet(command::ImgUploadUuidHash(date, kShopId), std::to_string(p.id), p.guid).ok());
      g.photos.push_back(p);
    }
    return g;
  }

  static void WritePhoto(const fs::path& path) {
    static const bool started = VIPS_INIT("quvix-upload-test") == 0;
    ASSERT_TRUE(started);
    vips::VImage::black(kWidth, kHeight).write_to_file(path.string().c_str());
  }

  // A first delivery by default; `retried` = kUploadRetries is the last one the queue allows.
  Status Run(const models::UploadImgPayload& p, int retried = 0) { return RunWith(*context_, p, retried); }
  Status RunWith(const command::Context& ctx, const models::UploadImgPayload& p, int retried = 0) {
    auto json = models::EncodePayload(p);
    EXPECT_TRUE(json.ok());
    platform::queue::Task task = UploadTask(*json);
    task.retry_limit = tasks::kUploadRetries;
    task.retried = retried;
    return handlers::UploadImgProcessor(ctx).ProcessTask(task);
  }

  models::ImageTask Image(int64_t id) {
    auto rows = db_.Query("SELECT * FROM fa_imagetask WHERE id = ?", {id});
    EXPECT_TRUE(rows.ok() && rows->size() == 1);
    return models::ImageTaskFromRow(rows->front());
  }

  int64_t ProductStatus(int64_t id) { return Count("SELECT status FROM fa_producttask WHERE id = ?", {id}); }

  // Publish tasks waiting in the queue, and their payloads.
  std::vector<models::PublicProductPayload> PublishTasks() {
    platform::queue::Inspector inspector(kv_);
    auto tasks = inspector.ListTasks("public_product", platform::queue::TaskState::Pending);
    std::vector<models::PublicProductPayload> out;
    if (!tasks) return out;  // the queue does not exist until something is enqueued
    for (const auto& t : *tasks) out.push_back(models::DecodePublicProductPayload(t.payload).value());
    return out;
  }

  std::string PathOf(const models::UploadImgPayload& p) { return (fs::path(p.parent_path) / p.source_name).string(); }

  FakeImageHosts hosts_;
  fs::path folder_;
};

// ---- each host stores the photo --------------------------------------------------------------

struct SuccessCase {
  const char* name;
  models::CommonIni (*settings)();
  ImageHost host;
  const char* success_line;  // after "[LOCALUP]" + path
};

class UploadImgSuccess : public UploadImgTest, public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(UploadImgSuccess, StoresThePhotoRecordsItAndQueuesThePublish) {
  const SuccessCase& c = GetParam();
  SaveSettings(c.settings());
  Group g = MakeGroup(1);
  const auto& photo = g.photos[0];

  ASSERT_TRUE(Run(photo).ok());

  auto received = hosts_.uploads_to(c.host);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, FileBytes(PathOf(photo)));
  const models::ImageTask image = Image(photo.id);
  EXPECT_EQ(image.status, models::kImageUploaded);
  EXPECT_EQ(image.image_name, std::to_string(kWidth) + "|" + std::to_string(kHeight));
  switch (c.host) {
    case ImageHost::Album:
      EXPECT_EQ(image.image_url, received[0].name);  // the fileId
      EXPECT_EQ(erp_.requests_to("/cos/cosDxmCallBack.json").size(), 1u);
      break;
    case ImageHost::ObjectStorage:
      EXPECT_EQ(image.image_url,
                "/" + command::LocalDateKey() + "/" + std::to_string(kShopId) + "/" + kModel + "/" + photo.image_name);
      EXPECT_EQ(image.image_url, "/" + received[0].name);
      break;
    case ImageHost::Aggregate:
      EXPECT_EQ(received[0].token, FakeImageHosts::kAggregateToken);
      EXPECT_EQ(received[0].name, photo.image_name) << "the file name only, never the local folder";
      EXPECT_TRUE(image.image_url.starts_with("https://img.juhe.example/")) << image.image_url;
      break;
  }
  auto lines = ProgressLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[LOCALUP]" + PathOf(photo) + c.success_line), lines.end());

  auto publish = PublishTasks();
  ASSERT_EQ(publish.size(), 1u);
  EXPECT_EQ(publish[0].id, g.product_id);
  EXPECT_EQ(publish[0].group_id, g.group_id);
  EXPECT_EQ(publish[0].quote_id, kQuoteId);
  EXPECT_EQ(ProductStatus(g.product_id), models::kProductQueued);
  auto lock = kv_.Command({"EXISTS", command::PublishLock(kShopId, g.group_id, kQuoteId)});
  EXPECT_EQ(lock->integer, 0) << "the publish lock is released";
  auto counter = kv_.Command({"TTL", command::UploadGoodsHash(command::LocalDateKey(), kShopId)});
  EXPECT_GT(counter->integer, 86000);
  auto last_run = kv_.HGet(command::kCommonIniHash, "last_run_time");
  ASSERT_TRUE(last_run.ok() && last_run->has_value());
  EXPECT_TRUE(std::regex_match(**last_run, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << **last_run;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, UploadImgSuccess,
    ::testing::Values(SuccessCase{"Album", &Album, ImageHost::Album, "图片上传成功"},
                      SuccessCase{"ObjectStorage", &ObjectStorage, ImageHost::ObjectStorage, "第三方图库上传成功"},
                      SuccessCase{"ObjectStorageDefaults",
                                  [] {
                                    models::CommonIni ini = ObjectStorage();
                                    ini.qiniu_appsecret.clear();  // one missing value: the defaults serve
                                    ini.qiniu_bucketname = "the-shops-own-bucket";
                                    return ini;
                                  },
                                  ImageHost::ObjectStorage, "第三方图库上传成功"},
                      SuccessCase{"Aggregate", &Aggregate, ImageHost::Aggregate, "第三方聚合图库上传成功"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- each host failing ------------------------------------------------------------------------

// What fails: the ERP's album sign or callback, the album storage PUT, the object storage, the
// aggregate host.
enum class Target { AlbumSign, AlbumPut, AlbumCallback, ObjectStorage, Aggregate };
enum class Fault { Refuse, ServerError, Hang, ConnectionRefused, BrokenBody };

struct FailureCase {
  const char* name;
  Target target;
  Fault fault;
  bool transient;         // retried while the task has retries left
  const char* host_line;  // the host's own progress line (prefix), "" for none
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UploadImgFailure : public UploadImgTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  static constexpr const char* kClosed = "http://127.0.0.1:1";

  void SetUp() override {
    UploadImgTest::SetUp();
    const FailureCase& c = GetParam();
    switch (c.target) {
      case Target::AlbumSign:
      case Target::AlbumPut:
      case Target::AlbumCallback: SaveSettings(Album()); break;
      case Target::ObjectStorage: SaveSettings(ObjectStorage()); break;
      case Target::Aggregate: SaveSettings(Aggregate()); break;
    }
    if (c.fault == Fault::ConnectionRefused) {
      std::string* endpoint = c.target == Target::AlbumPut        ? &settings_.endpoints.album_storage
                              : c.target == Target::ObjectStorage ? &settings_.endpoints.qiniu_upload
                              : c.target == Target::Aggregate     ? &settings_.endpoints.juhe
                                                                  : &settings_.endpoints.erp;
      *endpoint = kClosed;
      return;
    }
    switch (c.target) {
      case Target::AlbumSign: return BreakErp(&fakes::FakeErp::SetAlbumSignBody, R"({"code":-1,"msg":"未登录"})");
      case Target::AlbumCallback:
        return BreakErp(&fakes::FakeErp::SetAlbumCallbackBody, R"({"code":500,"msg":"空间不足"})");
      case Target::AlbumPut: return hosts_.SetMode(ImageHost::Album, Mode(c.fault), "denied");
      case Target::ObjectStorage:
        return hosts_.SetMode(ImageHost::ObjectStorage, Mode(c.fault), "bucket quota exceeded");
      case Target::Aggregate: return hosts_.SetMode(ImageHost::Aggregate, Mode(c.fault), "token expired");
    }
  }

  void TearDown() override {
    erp_.Answer();
    UploadImgTest::TearDown();
  }

  // The ERP's album replies: refused, a broken body, or no answer at all.
  void BreakErp(void (fakes::FakeErp::*set)(std::string), const char* refusal) {
    switch (GetParam().fault) {
      case Fault::Refuse: return (erp_.*set)(refusal);
      case Fault::BrokenBody:
      case Fault::ServerError: return (erp_.*set)("<html><body>502 Bad Gateway</body></html>");
      case Fault::Hang: return erp_.Hang();
      case Fault::ConnectionRefused: return;
    }
  }

  static HostMode Mode(Fault fault) {
    switch (fault) {
      case Fault::Refuse: return HostMode::Reject;
      case Fault::ServerError: return HostMode::ServerError;
      case Fault::Hang: return HostMode::Hang;
      case Fault::BrokenBody: return HostMode::BrokenJson;
      case Fault::ConnectionRefused: break;
    }
    return HostMode::Accept;
  }
};

// A transient failure is handed back to the queue while retries are left; a refusal, or the
// last retry failing, records the photo as failed with a line naming it. Either way nothing is
// published and the product stays in the failed list.
TEST_P(UploadImgFailure, IsRetriedOrRecordedAsFailed) {
  const FailureCase& c = GetParam();
  for (int retried : {0, tasks::kUploadRetries}) {
    SCOPED_TRACE(retried);
    ASSERT_TRUE(kv_.Command({"DEL", "sse_list"}).ok());
    Group g = MakeGroup(1);
    const auto& photo = g.photos[0];

    const Status outcome = Run(photo, retried);

    const bool retry = c.transient && retried < tasks::kUploadRetries;
    EXPECT_EQ(outcome.ok(), !retry) << outcome.error();
    const models::ImageTask image = Image(photo.id);
    EXPECT_EQ(image.status, retry ? models::kImageWaiting : models::kImageFailed);
    EXPECT_EQ(image.image_name, "");
    const auto lines = ProgressLines();
    const std::string failed = "[LOCALUP]---图片上传失败,请在失败列表重新发布--型号:" + std::string(kModel) +
                               "--图片:" + photo.image_name + "---";
    const bool named = std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(failed); });
    EXPECT_EQ(named, !retry) << ::testing::PrintToString(lines);
    if (*c.host_line) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(c.host_line); }))
          << ::testing::PrintToString(lines);
    }
    EXPECT_EQ(ProductStatus(g.product_id), models::kProductWaiting);
  }
  EXPECT_TRUE(PublishTasks().empty());
}

constexpr const char* kQiniuFailed = "[LOCALUP]---七牛云上传图片失败--6---";
constexpr const char* kAlbumPutFailed = "[LOCALUP]---上传图片失败--6---";
constexpr const char* kSignFailed = "[LOCALUP]---上传图片失败--1---";
constexpr const char* kSignUnreadable = "[LOCALUP]---上传图片失败--2---";

INSTANTIATE_TEST_SUITE_P(
    Hosts, UploadImgFailure,
    ::testing::Values(
        FailureCase{"AlbumSignRefused", Target::AlbumSign, Fault::Refuse, false, ""},
        FailureCase{"AlbumSignBrokenBody", Target::AlbumSign, Fault::BrokenBody, true, kSignUnreadable},
        FailureCase{"AlbumSignHangs", Target::AlbumSign, Fault::Hang, true, kSignFailed},
        FailureCase{"AlbumSignConnectionRefused", Target::AlbumSign, Fault::ConnectionRefused, true, kSignFailed},
        FailureCase{"AlbumPutRefused", Target::AlbumPut, Fault::Refuse, false, kAlbumPutFailed},
        FailureCase{"AlbumPutServerError", Target::AlbumPut, Fault::ServerError, true, kAlbumPutFailed},
        FailureCase{"AlbumPutHangs", Target::AlbumPut, Fault::Hang, true, kAlbumPutFailed},
        FailureCase{"AlbumPutConnectionRefused", Target::AlbumPut, Fault::ConnectionRefused, true, kAlbumPutFailed},
        FailureCase{"AlbumCallbackRefused", Target::AlbumCallback, Fault::Refuse, false, ""},
        FailureCase{"AlbumCallbackBrokenBody", Target::AlbumCallback, Fault::BrokenBody, true, ""},
        FailureCase{"ObjectStorageRefused", Target::ObjectStorage, Fault::Refuse, false,
                    "[LOCALUP]---七牛云上传图片失败--6---bucket quota exceeded"},
        FailureCase{"ObjectStorageServerError", Target::ObjectStorage, Fault::ServerError, true, kQiniuFailed},
        FailureCase{"ObjectStorageHangs", Target::ObjectStorage, Fault::Hang, true, kQiniuFailed},
        FailureCase{"ObjectStorageConnectionRefused", Target::ObjectStorage, Fault::ConnectionRefused, true,
                    kQiniuFailed},
        FailureCase{"ObjectStorageBrokenBody", Target::ObjectStorage, Fault::BrokenBody, true, kQiniuFailed},
        FailureCase{"AggregateRefused", Target::Aggregate, Fault::Refuse, false, ""},
        FailureCase{"AggregateServerError", Target::Aggregate, Fault::ServerError, true, ""},
        FailureCase{"AggregateHangs", Target::Aggregate, Fault::Hang, true, ""},
        FailureCase{"AggregateConnectionRefused", Target::Aggregate, Fault::ConnectionRefused, true, ""},
        FailureCase{"AggregateBrokenBody", Target::Aggregate, Fault::BrokenBody, true, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Redis or the settings unreadable: the same rule as a host failing.
TEST_F(UploadImgTest, AStoreThatCannotBeReadIsRetriedThenRecorded) {
  SaveSettings(ObjectStorage());
  const struct {
    const char* name;
    std::function<void()> fault;
    int status_before_retry;  // the counter fails after the photo is stored
  } cases[] = {
      {"the token hash is not a hash",
       [this] {
         ASSERT_TRUE(kv_.Del(command::ImgUploadUuidHash(command::LocalDateKey(), kShopId)).ok());
         ASSERT_TRUE(kv_.Command({"SET", command::ImgUploadUuidHash(command::LocalDateKey(), kShopId), "x"}).ok());
       },
       models::kImageWaiting},
      {"the group counter is not a hash",
       [this] {
         ASSERT_TRUE(kv_.Command({"SET", command::UploadGoodsHash(command::LocalDateKey(), kShopId), "x"}).ok());
       },
       models::kImageUploaded},
      {"the settings table is gone",
       [this] {
         ASSERT_TRUE(db_.Exec("RENAME TABLE fa_config TO fa_config_away").ok());
         command::ForgetRecentSettings();
       },
       models::kImageWaiting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int retried : {0, tasks::kUploadRetries}) {
      SCOPED_TRACE(retried);
      Group g = MakeGroup(1);
      c.fault();
      const Status outcome = Run(g.photos[0], retried);
      ASSERT_TRUE(db_.Exec("RENAME TABLE IF EXISTS fa_config_away TO fa_config").ok());
      ASSERT_TRUE(kv_.Command({"DEL", command::ImgUploadUuidHash(command::LocalDateKey(), kShopId),
                               command::UploadGoodsHash(command::LocalDateKey(), kShopId)})
                      .ok());
      EXPECT_EQ(outcome.ok(), retried == tasks::kUploadRetries) << outcome.error();
      EXPECT_EQ(Image(g.photos[0].id).status,
                retried == tasks::kUploadRetries ? models::kImageFailed : c.status_before_retry);
    }
  }
  EXPECT_TRUE(PublishTasks().empty());
}

TEST_F(UploadImgTest, ObjectStorageWrongKeysAreRefusedAndTheSecretNeverLogged) {
  models::CommonIni ini = ObjectStorage();
  ini.qiniu_appsecret = "a-wrong-secret-key-000";
  SaveSettings(ini);
  Group g = MakeGroup(1);
  std::ostringstream log;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  spdlog::default_logger()->sinks().push_back(sink);

  ASSERT_TRUE(Run(g.photos[0]).ok());
  spdlog::default_logger()->sinks().pop_back();

  EXPECT_EQ(Image(g.photos[0].id).status, models::kImageFailed);
  const auto lines = ProgressLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(kQiniuFailed) + "bad token");
  EXPECT_TRUE(lines[1].ends_with("---bad token")) << lines[1];
  EXPECT_NE(log.str().find(platform::MaskSecret(FakeImageHosts::kAccessKey)), std::string::npos) << log.str();
  EXPECT_EQ(log.str().find(FakeImageHosts::kAccessKey), std::string::npos);
  EXPECT_EQ(log.str().find(ini.qiniu_appsecret), std::string::npos);
}

TEST_F(UploadImgTest, AnExistingObjectCountsAsStored) {
  SaveSettings(ObjectStorage());
  Group g = MakeGroup(1);
  const std::string key =
      command::LocalDateKey() + "/" + std::to_string(kShopId) + "/" + kModel + "/" + g.photos[0].image_name;
  hosts_.AddStoredKey(key);

  ASSERT_TRUE(Run(g.photos[0]).ok());

  EXPECT_TRUE(hosts_.uploads().empty());
  const models::ImageTask image = Image(g.photos[0].id);
  EXPECT_EQ(image.status, models::kImageUploaded);
  EXPECT_EQ(image.image_url, "/" + key);
  EXPECT_EQ(ProgressLines(), (std::vector<std::string>{"[LOCALUP]---七牛云上传图片 文件已存在--6---file exists",
                                                       "[LOCALUP]" + PathOf(g.photos[0]) + "第三方图库上传成功"}));
  EXPECT_EQ(PublishTasks().size(), 1u);
}

// ---- a batch running past midnight -----------------------------------------------------------

class FixedClock final : public command::Clock {
 public:
  std::time_t Now() const override { return at; }
  std::time_t at = 0;
};

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Tokens and the group counter stay under the day the batch was submitted, whenever its photos
// upload; a task queued before batches carried their day falls back to the day it runs.
TEST_F(UploadImgTest, ABatchKeepsItsDayPastMidnight) {
  SaveSettings(ObjectStorage());
  const struct {
    const char* name;
    std::time_t submitted, first, second;  // the batch, then its two photos
    bool carries_day;
    bool published;
  } cases[] = {
      {"same day", LocalTime(2026, 12, 14, 10, 0, 0), LocalTime(2026, 12, 14, 10, 0, 6),
       LocalTime(2026, 12, 14, 23, 59, 59), true, true},
      {"one photo each side of midnight", LocalTime(2026, 12, 14, 23, 59, 0), LocalTime(2026, 12, 14, 23, 59, 30),
       LocalTime(2026, 12, 15, 0, 0, 30), true, true},
      {"both photos after midnight", LocalTime(2026, 12, 14, 23, 50, 0), LocalTime(2026, 12, 15, 0, 10, 0),
       LocalTime(2026, 12, 15, 0, 20, 0), true, true},
      {"into the new year", LocalTime(2026, 12, 31, 23, 59, 59), LocalTime(2027, 1, 1, 0, 0, 1),
       LocalTime(2027, 1, 1, 0, 0, 2), true, true},
      {"an old task, same day", LocalTime(2026, 12, 14, 10, 0, 0), LocalTime(2026, 12, 14, 10, 0, 6),
       LocalTime(2026, 12, 14, 10, 0, 7), false, true},
      {"an old task after midnight", LocalTime(2026, 12, 14, 23, 59, 0), LocalTime(2026, 12, 15, 0, 0, 1),
       LocalTime(2026, 12, 15, 0, 0, 2), false, false},
  };
  FixedClock clock;
  const command::Context ctx{settings_, db_, kv_, *secrets_, clock};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string day = command::LocalDateKey(c.submitted);
    Group g = MakeGroup(2, models::kProductWaiting, day);
    if (!c.carries_day)
      for (auto& photo : g.photos) photo.batch_date.clear();

    clock.at = c.first;
    ASSERT_TRUE(RunWith(ctx, g.photos[0]).ok());
    clock.at = c.second;
    ASSERT_TRUE(RunWith(ctx, g.photos[1]).ok());

    EXPECT_EQ(ProductStatus(g.product_id), c.published ? models::kProductQueued : models::kProductWaiting);
    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_imagetask WHERE group_id = ? AND status = 1", {g.group_id}),
              c.published ? 2 : 0);
    auto counted = kv_.HGet(command::UploadGoodsHash(day, kShopId), std::to_string(g.group_id));
    EXPECT_EQ(counted.value_or(std::nullopt).value_or(""), c.published ? "2" : "");
    if (c.published) {
      EXPECT_TRUE(Image(g.photos[1].id).image_url.starts_with("/" + day + "/")) << Image(g.photos[1].id).image_url;
    }
  }
  int published = 0;
  for (const auto& c : cases) published += c.published;
  EXPECT_EQ(PublishTasks().size(), static_cast<size_t>(published));
}

// ---- tasks that end without work -------------------------------------------------------------

TEST_F(UploadImgTest, TasksThatMustNotRunTouchNothing) {
  SaveSettings(ObjectStorage());
  struct Case {
    const char* name;
    std::function<void(models::UploadImgPayload&)> spoil;
  } cases[] = {
      {"a newer token is stored", [](auto& p) { p.guid = command::GenerateRandomString(16); }},
      {"the token of another day",
       [this](auto& p) {
         ASSERT_TRUE(kv_.HDel(command::ImgUploadUuidHash(command::LocalDateKey(), kShopId), std::to_string(p.id)).ok());
       }},
      {"the image task is gone",
       [this](auto& p) { ASSERT_TRUE(db_.Exec("DELETE FROM fa_imagetask WHERE id = ?", {p.id}).ok()); }},
      {"the image task is no longer valid",
       [this](auto& p) { ASSERT_TRUE(db_.Exec("UPDATE fa_imagetask SET valid = 0 WHERE id = ?", {p.id}).ok()); }},
      {"the shop has no settings",
       [this](auto&) {
         ASSERT_TRUE(db_.Exec("DELETE FROM fa_config").ok());
         command::ForgetRecentSettings();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Group g = MakeGroup(1);
    models::UploadImgPayload payload = g.photos[0];
    c.spoil(payload);

    EXPECT_TRUE(Run(payload).ok());

    EXPECT_TRUE(hosts_.uploads().empty());
    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_imagetask WHERE status <> 0 OR image_url <> ''"), 0);
    auto counted = kv_.HGet(command::UploadGoodsHash(command::LocalDateKey(), kShopId), std::to_string(g.group_id));
    EXPECT_FALSE(counted->has_value());
    EXPECT_TRUE(ProgressLines().empty());
  }
  EXPECT_TRUE(PublishTasks().empty());
}

// The file comes from the photo's row, and only a real JPEG or PNG inside the batch folder leaves
// the machine, whatever the queued task says.
TEST_F(UploadImgTest, FilesThatMustNotLeaveAreRecordedAsFailed) {
  SaveSettings(Aggregate());
  const fs::path secret = fs::temp_directory_path() / ("quvix-secret-" + platform::RandomToken().substr(0, 8));
  std::ofstream(secret) << "-----BEGIN OPENSSH PRIVATE KEY-----";
  const struct {
    const char* name;
    std::function<void(const fs::path& photo, models::UploadImgPayload&)> spoil;
    const char* reason;
  } cases[] = {
      {"the photo is gone", [](const fs::path& photo, auto&) { fs::remove(photo); }, "文件不存在"},
      {"a link to a key file",
       [&](const fs::path& photo, auto&) {
         fs::remove(photo);
         fs::create_symlink(secret, photo);
       },
       "文件是符号链接,不上传"},
      {"a link to a photo outside the folder",
       [&](const fs::path& photo, auto&) {
         const fs::path outside = secret.string() + ".jpg";
         fs::rename(photo, outside);
         fs::create_symlink(outside, photo);
       },
       "文件是符号链接,不上传"},
      {"a model folder that is a link out of the batch folder",
       [&](const fs::path& photo, auto&) {
         const fs::path away = secret.string() + "-dir";
         fs::create_directories(away);
         fs::copy_file(photo, away / photo.filename());
         fs::rename(folder_ / kModel, folder_ / "moved");
         fs::create_directory_symlink(away, folder_ / kModel);
       },
       "文件不在所选图片文件夹内,不上传"},
      {"text named like a photo",
       [](const fs::path& photo, auto&) { std::ofstream(photo, std::ios::trunc) << "P3 1 1 255 0 0 0"; },
       "文件不是 JPEG 或 PNG 图片,不上传"},
      {"a pipe named like a photo, which no one writes to",
       [](const fs::path& photo, auto&) {
         fs::remove(photo);
         ASSERT_EQ(mkfifo(photo.c_str(), 0600), 0);
       },
       "不是普通文件,不上传"},
      {"a photo past the size an upload holds in memory",
       [](const fs::path& photo, auto&) { fs::resize_file(photo, tools::kMaxPhotoBytes + 1); },  // sparse
       "文件超过 50 MiB,不上传"},
      {"the task names another file",
       [&](const fs::path&, auto& p) {
         p.parent_path = secret.parent_path().string();
         p.source_name = secret.filename().string();
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(kv_.Command({"DEL", "sse_list"}).ok());
    Group g = MakeGroup(1);
    models::UploadImgPayload payload = g.photos[0];
    c.spoil(fs::path(PathOf(payload)), payload);

    EXPECT_TRUE(Run(payload).ok());

    const auto lines = ProgressLines();
    if (*c.reason) {
      EXPECT_TRUE(hosts_.uploads().empty());
      EXPECT_EQ(Image(payload.id).status, models::kImageFailed);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].ends_with(c.reason)) << lines[0];
    } else {
      auto received = hosts_.uploads_to(ImageHost::Aggregate);
      ASSERT_EQ(received.size(), 1u);
      EXPECT_EQ(received[0].bytes, FileBytes(folder_ / kModel / g.photos[0].source_name)) << "the row's photo went";
      EXPECT_EQ(Image(payload.id).status, models::kImageUploaded);
    }
    fs::remove_all(folder_);
    fs::create_directories(folder_ / kModel);
    hosts_.ClearUploads();
  }
  for (const fs::path& p : {secret, fs::path(secret.string() + ".jpg"), fs::path(secret.string() + "-dir")})
    fs::remove_all(p);
}

TEST_F(UploadImgTest, APhotoWhoseSizeLiesPastItsFirstBytesIsStillMeasured) {
  SaveSettings(Aggregate());
  Group g = MakeGroup(1);
  const fs::path photo = PathOf(g.photos[0]);
  // Two large metadata segments after the start marker push the frame header past the first 64 KiB.
  std::string bytes = FileBytes(photo);
  std::string segments;
  for (int i = 0; i < 2; ++i) {
    const uint16_t length = 40000;
    segments += "\xFF\xE1";
    segments += static_cast<char>(length >> 8);
    segments += static_cast<char>(length & 0xFF);
    segments += std::string(length - 2, 'x');
  }
  bytes.insert(2, segments);
  std::ofstream(photo, std::ios::binary | std::ios::trunc) << bytes;

  ASSERT_TRUE(Run(g.photos[0]).ok());

  EXPECT_EQ(hosts_.uploads_to(ImageHost::Aggregate).at(0).bytes, bytes);
  EXPECT_EQ(Image(g.photos[0].id).image_name, std::to_string(kWidth) + "|" + std::to_string(kHeight));
}

TEST_F(UploadImgTest, WithoutKeysInTheShopOrTheDefaultsNothingIsSent) {
  settings_.default_app_key.clear();
  models::CommonIni storage = ObjectStorage(), aggregate = Aggregate();
  storage.qiniu_appkey.clear();
  aggregate.qiniu_appkey.clear();
  for (const auto& ini : {storage, aggregate}) {
    SCOPED_TRACE(ini.gallery_type);
    ASSERT_TRUE(db_.Exec("DELETE FROM fa_config").ok());
    SaveSettings(ini);
    Group g = MakeGroup(1);
    EXPECT_TRUE(Run(g.photos[0]).ok());
    EXPECT_EQ(Image(g.photos[0].id).status, models::kImageWaiting);
  }
  EXPECT_TRUE(hosts_.uploads().empty());
  EXPECT_TRUE(ProgressLines().empty());
}

TEST_F(UploadImgTest, AnUndecodablePayloadEndsWithoutError) {
  EXPECT_TRUE(handlers::UploadImgProcessor(*context_).ProcessTask(UploadTask("{not json")).ok());
}

// Photos taken together share the token lookup, the row read and the row write, but each ends as
// it would alone, and each row gets its own address.
TEST_F(UploadImgTest, PhotosTakenTogetherEachEndTheirOwnWay) {
  SaveSettings(ObjectStorage());
  Group four = MakeGroup(4), one = MakeGroup(1);
  models::UploadImgPayload stale = four.photos[1];
  stale.guid = command::GenerateRandomString(16);  // re-sent since: a newer token is stored
  fs::remove(PathOf(four.photos[2]));
  std::vector<platform::queue::Task> batch;
  for (const auto& p : {four.photos[0], stale, four.photos[2], one.photos[0]}) {
    batch.push_back(UploadTask(*models::EncodePayload(p)));
    batch.back().retry_limit = tasks::kUploadRetries;
  }
  const handlers::UploadImgProcessor upload(*context_);  // its outcomes' steps call back into it
  auto outcomes = upload.ProcessBatch(batch);
  ASSERT_EQ(outcomes.size(), batch.size());
  for (auto& outcome : outcomes) EXPECT_TRUE(platform::queue::FinishHere(kv_, std::move(outcome)).ok());

  const struct {
    const models::UploadImgPayload& photo;
    int status;
  } rows[] = {{four.photos[0], models::kImageUploaded},
              {four.photos[1], 0},
              {four.photos[2], models::kImageFailed},
              {one.photos[0], models::kImageUploaded}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.photo.source_name);
    const models::ImageTask image = Image(r.photo.id);
    EXPECT_EQ(image.status, r.status);
    if (r.status == models::kImageUploaded) {
      EXPECT_TRUE(image.image_url.ends_with("/" + r.photo.image_name)) << image.image_url;
      EXPECT_EQ(image.image_name, std::to_string(kWidth) + "|" + std::to_string(kHeight));
    }
  }
  // Only the group whose every photo is in is published.
  const auto published = PublishTasks();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].group_id, one.group_id);
}

// ---- the publish step ------------------------------------------------------------------------

TEST_F(UploadImgTest, ThreePhotosFinishingTogetherQueueOnePublish) {
  SaveSettings(ObjectStorage());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Group g = MakeGroup(3);
    std::barrier start(3);
    std::vector<std::thread> workers;
    for (const auto& photo : g.photos)
      workers.emplace_back([&, photo] {
        start.arrive_and_wait();
        EXPECT_TRUE(Run(photo).ok());
      });
    for (auto& w : workers) w.join();

    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_imagetask WHERE group_id = ? AND status = 1", {g.group_id}), 3);
    EXPECT_EQ(ProductStatus(g.product_id), models::kProductQueued);
    int for_group = 0;
    for (const auto& p : PublishTasks()) for_group += p.group_id == g.group_id;
    EXPECT_EQ(for_group, 1);
  }
  EXPECT_EQ(PublishTasks().size(), 3u);
}

TEST_F(UploadImgTest, OnlyAProductStillWaitingGetsAPublishTask) {
  SaveSettings(ObjectStorage());
  for (int status :
       {models::kProductPublished, models::kProductQueued, models::kProductDrafted, models::kProductDraftWaiting}) {
    SCOPED_TRACE(status);
    Group g = MakeGroup(2, status);
    for (const auto& photo : g.photos) ASSERT_TRUE(Run(photo).ok());
    EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_imagetask WHERE group_id = ? AND status = 1", {g.group_id}), 2);
    EXPECT_EQ(ProductStatus(g.product_id), status);
  }
  EXPECT_TRUE(PublishTasks().empty());
  auto locks = kv_.Command({"KEYS", "publish_lock:*"});
  EXPECT_TRUE(locks->elements.empty());
}

TEST_F(UploadImgTest, APhotoUploadedAgainAfterThePublishQueuesNothingMore) {
  SaveSettings(Album());
  Group g = MakeGroup(2);
  for (const auto& photo : g.photos) ASSERT_TRUE(Run(photo).ok());
  ASSERT_EQ(PublishTasks().size(), 1u);
  // Delivered twice: the counter goes past the photo count and the product is no longer waiting.
  ASSERT_TRUE(Run(g.photos[1]).ok());
  EXPECT_EQ(PublishTasks().size(), 1u);
}

TEST_F(UploadImgTest, DraftModeQueuesFromTenAndMarksTwelve) {
  models::CommonIni ini = Aggregate();
  ini.save_to_draft = 1;
  SaveSettings(ini);
  Group waiting_for_publish = MakeGroup(1, models::kProductWaiting);
  Group draft = MakeGroup(1, models::kProductDraftWaiting);

  ASSERT_TRUE(Run(waiting_for_publish.photos[0]).ok());
  ASSERT_TRUE(Run(draft.photos[0]).ok());

  EXPECT_EQ(ProductStatus(waiting_for_publish.product_id), models::kProductWaiting);
  EXPECT_EQ(ProductStatus(draft.product_id), models::kProductDraftQueued);
  auto publish = PublishTasks();
  ASSERT_EQ(publish.size(), 1u);
  EXPECT_EQ(publish[0].id, draft.product_id);
  EXPECT_EQ(publish[0].parent_path, "");
  EXPECT_EQ(publish[0].image_name, "");
}

TEST_F(UploadImgTest, AHeldLockSkipsThePublish) {
  SaveSettings(ObjectStorage());
  Group g = MakeGroup(1);
  const std::string lock = command::PublishLock(kShopId, g.group_id, kQuoteId);
  ASSERT_TRUE(kv_.SetNxEx(lock, "1", 30).ok());

  ASSERT_TRUE(Run(g.photos[0]).ok());

  EXPECT_TRUE(PublishTasks().empty());
  EXPECT_EQ(ProductStatus(g.product_id), models::kProductWaiting);
  EXPECT_EQ(kv_.Command({"EXISTS", lock})->integer, 1) << "another worker's lock is left alone";
}

// A publish worker may take the task the moment it is queued; by then the product must no
// longer be waiting, or the worker's status gate drops it. The product row is held locked, so
// the upload stops at its first write to it: no publish task may exist yet at that point.
TEST_F(UploadImgTest, ThePublishTaskIsQueuedOnlyAfterTheProductIsMarked) {
  SaveSettings(Aggregate());
  Group g = MakeGroup(1);
  std::promise<void> locked, release;
  std::thread holder([&] {
    EXPECT_TRUE(db_.Transaction([&](platform::DbSession& s) -> Status {
                     EXPECT_TRUE(s.Query("SELECT id FROM fa_producttask WHERE id = ? FOR UPDATE", {g.product_id}).ok());
                     locked.set_value();
                     release.get_future().wait();
                     return Status::Ok();
                   })
                    .ok());
  });
  locked.get_future().wait();
  std::thread upload([&] { EXPECT_TRUE(Run(g.photos[0]).ok()); });

  const char* waiting_update =
      "SELECT COUNT(*) AS n FROM information_schema.PROCESSLIST WHERE INFO LIKE 'UPDATE%fa_producttask%'";
  for (int i = 0; i < 500 && Count(waiting_update) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Count(waiting_update), 1) << "the upload reached the product row";
  EXPECT_TRUE(PublishTasks().empty());

  release.set_value();
  holder.join();
  upload.join();
  EXPECT_EQ(ProductStatus(g.product_id), models::kProductQueued);
  EXPECT_EQ(PublishTasks().size(), 1u);
}

TEST_F(UploadImgTest, AFailedEnqueueLeavesTheProductWaitingForTheNextDelivery) {
  SaveSettings(Aggregate());
  Group g = MakeGroup(1);
  const std::string pending = "qx:{public_product}:pending";
  ASSERT_TRUE(kv_.Command({"SET", pending, "not a list"}).ok());

  ASSERT_TRUE(Run(g.photos[0]).ok());
  EXPECT_EQ(ProductStatus(g.product_id), models::kProductWaiting);
  EXPECT_TRUE(kv_.Command({"KEYS", "qx:{public_product}:t:*"})->elements.empty()) << "no task left half-written";
  EXPECT_TRUE(kv_.Command({"KEYS", "publish_lock:*"})->elements.empty());

  ASSERT_TRUE(kv_.Command({"DEL", pending}).ok());
  ASSERT_TRUE(Run(g.photos[0]).ok());
  EXPECT_EQ(ProductStatus(g.product_id), models::kProductQueued);
  EXPECT_EQ(PublishTasks().size(), 1u);
}

}  // namespace
}  // namespace quvix::testing

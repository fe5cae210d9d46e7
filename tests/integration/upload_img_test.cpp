// The upload worker against real MariaDB and Redis, with the ERP and the three image hosts faked.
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
    ASSERT_TRUE(db_.Insert("fa_shop", {{"shop_id", kShopId}, {"shop_type", int64_t{2}}, {"isvalid", int64_t{1}},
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
  }

  // `count` photos of one model, the product task at `product_status`.
  Group MakeGroup(int count, int product_status = models::kProductWaiting) {
    Group g;
    auto group = db_.Insert("fa_imagegroup", {{"shop_id", kShopId}, {"quote_id", std::string(kQuoteId)},
                                              {"xinghaostr", std::string(kModel)}, {"lunbo_num", int64_t{count}},
                                              {"valid", int64_t{1}}});
    EXPECT_TRUE(group.ok());
    g.group_id = static_cast<int64_t>(group->insert_id);
    auto product = db_.Insert("fa_producttask", {{"shop_id", kShopId}, {"quote_id", std::string(kQuoteId)},
                                                 {"group_id", g.group_id}, {"newxinghao", std::string(kModel)},
                                                 {"lunbo_num", int64_t{count}}, {"status", int64_t{product_status}}});
    EXPECT_TRUE(product.ok());
    g.product_id = static_cast<int64_t>(product->insert_id);
    for (int i = 1; i <= count; ++i) {
      const std::string name = std::string(kModel) + "-" + std::to_string(g.group_id) + "-" + std::to_string(i) + ".jpg";
      WritePhoto(folder_ / kModel / name);
      auto image = db_.Insert("fa_imagetask", {{"shop_id", kShopId}, {"quote_id", std::string(kQuoteId)},
                                               {"group_id", g.group_id}, {"paixu", int64_t{i}},
                                               {"localpath", name}, {"xinghaostr", std::string(kModel)},
                                               {"valid", int64_t{1}}});
      EXPECT_TRUE(image.ok());
      models::UploadImgPayload p{static_cast<int64_t>(image->insert_id), kShopId, g.group_id, kQuoteId,
                                 (folder_ / kModel).string(), name, name, 0, command::GenerateRandomString(16)};
      EXPECT_TRUE(kv_.HSet(command::ImgUploadUuidHash(command::LocalDateKey(), kShopId), std::to_string(p.id), p.guid).ok());
      g.photos.push_back(p);
    }
    return g;
  }

  static void WritePhoto(const fs::path& path) {
    static const bool started = VIPS_INIT("quvix-upload-test") == 0;
    ASSERT_TRUE(started);
    vips::VImage::black(kWidth, kHeight).write_to_file(path.string().c_str());
  }

  Status Run(const models::UploadImgPayload& p) {
    auto json = models::EncodePayload(p);
    EXPECT_TRUE(json.ok());
    return handlers::UploadImgProcessor(*context_).ProcessTask(UploadTask(*json));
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

  std::vector<std::string> ProgressLines() {
    std::vector<std::string> lines;
    auto reply = kv_.Command({"LRANGE", "sse_list", "0", "-1"});
    if (reply)
      for (const auto& e : reply->elements) lines.push_back(e.str);
    return lines;
  }

  static std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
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
      EXPECT_EQ(image.image_url, "/" + command::LocalDateKey() + "/" + std::to_string(kShopId) + "/" + kModel + "/" +
                                     photo.image_name);
      EXPECT_EQ(image.image_url, "/" + received[0].name);
      break;
    case ImageHost::Aggregate:
      EXPECT_EQ(received[0].token, FakeImageHosts::kAggregateToken);
      EXPECT_EQ(received[0].name, PathOf(photo));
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
                      SuccessCase{"ObjectStorage", &ObjectStorage, ImageHost::ObjectStorage,
                                  "第三方图库上传成功"},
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

struct FailureCase {
  const char* name;
  models::CommonIni (*settings)();
  ImageHost host;
  HostMode mode;
  const char* sign_body;      // the ERP's album sign reply; "" for the usual one
  const char* callback_body;  // the ERP's album callback reply; "" for the usual one
  int image_status;
  const char* line_prefix;  // the progress line expected, "" for none
};

class UploadImgFailure : public UploadImgTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UploadImgFailure, LeavesTheGroupIncomplete) {
  const FailureCase& c = GetParam();
  SaveSettings(c.settings());
  hosts_.SetMode(c.host, c.mode, "bucket quota exceeded");
  erp_.SetAlbumSignBody(c.sign_body);
  erp_.SetAlbumCallbackBody(c.callback_body);
  Group g = MakeGroup(1);

  ASSERT_TRUE(Run(g.photos[0]).ok());

  const models::ImageTask image = Image(g.photos[0].id);
  EXPECT_EQ(image.status, c.image_status);
  EXPECT_EQ(image.image_name, "");
  auto lines = ProgressLines();
  if (std::string(c.line_prefix).empty()) {
    EXPECT_TRUE(lines.empty()) << lines.front();
  } else {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(c.line_prefix)) << lines[0];
  }
  EXPECT_TRUE(PublishTasks().empty());
  EXPECT_EQ(ProductStatus(g.product_id), models::kProductWaiting);
}

constexpr const char* kQiniuFailed = "[LOCALUP]---七牛云上传图片失败--6---";
constexpr const char* kAlbumPutFailed = "[LOCALUP]---上传图片失败--6---";

INSTANTIATE_TEST_SUITE_P(
    Hosts, UploadImgFailure,
    ::testing::Values(
        FailureCase{"AlbumRefusesThePut", &Album, ImageHost::Album, HostMode::Reject, "", "", 0, kAlbumPutFailed},
        FailureCase{"AlbumServerError", &Album, ImageHost::Album, HostMode::ServerError, "", "", 0, kAlbumPutFailed},
        FailureCase{"AlbumHangs", &Album, ImageHost::Album, HostMode::Hang, "", "", 0, kAlbumPutFailed},
        FailureCase{"AlbumSignBrokenJson", &Album, ImageHost::Album, HostMode::Accept, "{\"code\":0,", "", 0,
                    "[LOCALUP]---上传图片失败--2---"},
        FailureCase{"AlbumSignRefused", &Album, ImageHost::Album, HostMode::Accept,
                    R"({"code":-1,"msg":"未登录"})", "", 0, ""},
        FailureCase{"AlbumCallbackRefused", &Album, ImageHost::Album, HostMode::Accept, "",
                    R"({"code":500,"msg":"空间不足"})", models::kImageFailed, ""},
        FailureCase{"ObjectStorageRejects", &ObjectStorage, ImageHost::ObjectStorage, HostMode::Reject, "", "",
                    models::kImageFailed, "[LOCALUP]---七牛云上传图片失败--6---bucket quota exceeded"},
        FailureCase{"ObjectStorageServerError", &ObjectStorage, ImageHost::ObjectStorage,
                    HostMode::ServerError, "", "", models::kImageFailed, kQiniuFailed},
        FailureCase{"ObjectStorageBrokenJson", &ObjectStorage, ImageHost::ObjectStorage,
                    HostMode::BrokenJson, "", "", models::kImageFailed, kQiniuFailed},
        FailureCase{"ObjectStorageHangs", &ObjectStorage, ImageHost::ObjectStorage, HostMode::Hang, "", "",
                    models::kImageFailed, kQiniuFailed},
        FailureCase{"AggregateRejects", &Aggregate, ImageHost::Aggregate, HostMode::Reject, "", "", 0, ""},
        FailureCase{"AggregateServerError", &Aggregate, ImageHost::Aggregate, HostMode::ServerError, "", "",
                    0, ""},
        FailureCase{"AggregateBrokenJson", &Aggregate, ImageHost::Aggregate, HostMode::BrokenJson, "", "", 0,
                    ""},
        FailureCase{"AggregateHangs", &Aggregate, ImageHost::Aggregate, HostMode::Hang, "", "", 0, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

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
  EXPECT_EQ(ProgressLines(), std::vector<std::string>{std::string(kQiniuFailed) + "bad token"});
  EXPECT_NE(log.str().find(platform::MaskSecret(FakeImageHosts::kAccessKey)), std::string::npos) << log.str();
  EXPECT_EQ(log.str().find(FakeImageHosts::kAccessKey), std::string::npos);
  EXPECT_EQ(log.str().find(ini.qiniu_appsecret), std::string::npos);
}

TEST_F(UploadImgTest, AnExistingObjectCountsAsStored) {
  SaveSettings(ObjectStorage());
  Group g = MakeGroup(1);
  const std::string key = command::LocalDateKey() + "/" + std::to_string(kShopId) + "/" + kModel + "/" + g.photos[0].image_name;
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

// ---- tasks that end without work -------------------------------------------------------------

TEST_F(UploadImgTest, TasksThatMustNotRunTouchNothing) {
  SaveSettings(ObjectStorage());
  struct Case {
    const char* name;
    std::function<void(models::UploadImgPayload&)> spoil;
  } cases[] = {
      {"a newer token is stored", [](auto& p) { p.guid = command::GenerateRandomString(16); }},
      {"the token of another day", [this](auto& p) {
         ASSERT_TRUE(kv_.HDel(command::ImgUploadUuidHash(command::LocalDateKey(), kShopId), std::to_string(p.id)).ok());
       }},
      {"the photo is gone", [](auto& p) { fs::remove(fs::path(p.parent_path) / p.source_name); }},
      {"the image task is gone", [this](auto& p) { ASSERT_TRUE(db_.Exec("DELETE FROM fa_imagetask WHERE id = ?", {p.id}).ok()); }},
      {"the image task is no longer valid",
       [this](auto& p) { ASSERT_TRUE(db_.Exec("UPDATE fa_imagetask SET valid = 0 WHERE id = ?", {p.id}).ok()); }},
      {"the shop has no settings", [this](auto&) { ASSERT_TRUE(db_.Exec("DELETE FROM fa_config").ok()); }},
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
  for (int status : {models::kProductPublished, models::kProductQueued, models::kProductDrafted,
                     models::kProductDraftWaiting}) {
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
                   }).ok());
  });
  locked.get_future().wait();
  std::thread upload([&] { EXPECT_TRUE(Run(g.photos[0]).ok()); });

  const char* waiting_update =
      "SELECT COUNT(*) AS n FROM information_schema.PROCESSLIST WHERE INFO LIKE 'UPDATE%fa_producttask%'";
  for (int i = 0; i < 500 && Count(waiting_update) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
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

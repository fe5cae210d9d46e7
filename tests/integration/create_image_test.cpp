// The create_image worker against the two fake image services: what each service receives, the
// status every kind of answer leaves, the saved pictures, cancel and reruns.
#include <fstream>

#include "handlers/create_image_processor.h"
#include "integration/image_job_fixture.h"
#include "models/payloads.h"
#include "platform/base64.h"
#include "platform/image.h"
#include "tasks/task_types.h"

namespace quvix::testing {
namespace {

using fakes::ImageProvider;
using fakes::ProviderMode;

class CreateImage : public ImageJobTest {
 protected:
  void SetUp() override {
    ImageJobTest::SetUp();
    settings_.endpoints.ark = providers_.ark();
    settings_.endpoints.openai_compat = providers_.openai();
    settings_.http = {2, 3};
    photos_ = MakePhotos(folder_.path() / "photos", {"A1.jpg", "B2.png"}, 40, 30);
  }

  // One order of a job over the photo folder, for the channel given.
  int64_t AddOrder(int64_t channel_id, const std::string& model = "A1", const std::string& image = "A1.jpg",
                   int width = 64, int height = 48) {
    const std::string guid = "job-" + platform::RandomToken().substr(0, 10);
    EXPECT_TRUE(db_.Insert("fa_temp_order_mb",
                           {{"guid", guid}, {"prompt", "换成白色背景"}, {"localpath", photos_.string() + "/"}})
                    .ok());
    auto order = db_.Insert("fa_image_ai_order", {{"guid", guid},
                                                  {"xinghao", model},
                                                  {"image_name", image},
                                                  {"goods_title", "白底主图"},
                                                  {"channel_id", channel_id},
                                                  {"title_type", int64_t{3}},
                                                  {"width", int64_t{width}},
                                                  {"height", int64_t{height}},
                                                  {"ratio", 0.7}});
    EXPECT_TRUE(order.ok());
    return order.ok() ? static_cast<int64_t>(order->insert_id) : 0;
  }

  void Process(int64_t order_id) {
    models::AiImagePayload payload;
    payload.id = order_id;
    platform::queue::Task task;
    task.type = tasks::kTypeCreateImage;
    task.payload = *models::EncodePayload(payload);
    EXPECT_TRUE(handlers::CreateImageProcessor(*context_).ProcessTask(task).ok());
  }

  platform::Row Order(int64_t id) {
    auto rows = db_.Query("SELECT * FROM fa_image_ai_order WHERE id = ?", {id});
    EXPECT_TRUE(rows && rows->size() == 1);
    return rows && !rows->empty() ? rows->front() : platform::Row{};
  }

  fakes::FakeImageProviders providers_;
  TempFolder folder_;
  fs::path photos_;
};

TEST_F(CreateImage, ArkReceivesThePhotoAsADataUrlAndThePictureIsSaved) {
  const int64_t id = AddOrder(kArkChannel);
  Process(id);

  const auto calls = providers_.calls_to(ImageProvider::Ark);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, "/ark/images/generations");
  EXPECT_EQ(calls[0].headers.at("Authorization"), std::string("Bearer ") + kArkKey);
  EXPECT_EQ(calls[0].headers.at("Content-Type"), "application/json");
  const auto body = nlohmann::json::parse(calls[0].body);
  EXPECT_EQ(body["model"], "doubao-seededit-3-0-i2i");
  EXPECT_EQ(body["prompt"], "换成白色背景\n白底主图");
  EXPECT_EQ(body["size"], "64x48");
  EXPECT_EQ(body["response_format"], "url");
  const std::string image = body["image"];
  const std::string prefix = "data:image/jpeg;base64,";
  ASSERT_TRUE(image.starts_with(prefix)) << image.substr(0, 40);
  EXPECT_EQ(*platform::Base64Decode(image.substr(prefix.size())), FileBytes(photos_ / "A1.jpg"));
  EXPECT_EQ(providers_.picture_fetches(), 1);

  const auto order = Order(id);
  EXPECT_EQ(order.Int("status"), handlers::kImageDone);
  EXPECT_EQ(order.Text("task_id"), calls[0].request_id);
  EXPECT_EQ(order.Int("query_num"), 2);  // the submission and the download
  EXPECT_GT(order.Int("update_time"), 0);
  const fs::path saved = order.Text("title_cn");
  EXPECT_EQ(saved, photos_ / "ai_images" / ("A1_" + std::to_string(id) + ".png"));
  auto size = platform::ReadImageSize(saved);
  ASSERT_TRUE(size.ok()) << size.error();
  EXPECT_EQ(size->width, 64);
  EXPECT_EQ(size->height, 48);
}

TEST_F(CreateImage, TheImageEditReceivesAMultipartPhoto) {
  const int64_t id = AddOrder(kOpenAiChannel, "B2", "B2.png", 50, 70);
  Process(id);

  const auto calls = providers_.calls_to(ImageProvider::OpenAi);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, "/openai/v1/images/edits");
  EXPECT_EQ(calls[0].headers.at("Authorization"), std::string("Bearer ") + kOpenAiKey);
  EXPECT_TRUE(calls[0].headers.at("Content-Type").starts_with("multipart/form-data; boundary="));
  const auto& parts = calls[0].parts;
  EXPECT_EQ(parts.at("model").content, "gpt-image-1");
  EXPECT_EQ(parts.at("prompt").content, "换成白色背景\n白底主图");
  EXPECT_EQ(parts.at("size").content, "50x70");
  EXPECT_EQ(parts.at("image").content, FileBytes(photos_ / "B2.png"));
  EXPECT_EQ(parts.at("image").filename, "B2.png");
  EXPECT_EQ(parts.at("image").content_type, "image/png");
  EXPECT_EQ(providers_.picture_fetches(), 0);

  const auto order = Order(id);
  EXPECT_EQ(order.Int("status"), handlers::kImageDone);
  EXPECT_EQ(order.Int("query_num"), 1);
  EXPECT_EQ(order.Text("task_id"), calls[0].request_id);
  auto size = platform::ReadImageSize(order.Text("title_cn"));
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(size->width, 50);
  EXPECT_EQ(size->height, 70);
}

TEST_F(CreateImage, EveryKindOfAnswerEndsInItsStatus) {
  const struct {
    const char* name;
    ProviderMode mode;
    int status;
    const char* line;  // the progress line's start
    const char* reason;
  } cases[] = {
      {"accept", ProviderMode::Accept, handlers::kImageDone, "[AIIMAGE]---生图成功--id=", "ai_images"},
      {"refuse", ProviderMode::Refuse, handlers::kImageSubmitFailed, "[AIIMAGE]---生图提交失败--id=", "HTTP 400: key "},
      {"5xx", ProviderMode::ServerError, handlers::kImageSubmitFailed, "[AIIMAGE]---生图提交失败--id=", "HTTP 503"},
      {"hang", ProviderMode::Hang, handlers::kImageSubmitFailed, "[AIIMAGE]---生图提交失败--id=", "请求失败"},
      {"address 404", ProviderMode::MissingPicture, handlers::kImageFetchFailed,
       "[AIIMAGE]---生图下载失败--id=", "HTTP 404"},
      {"broken picture", ProviderMode::BrokenPicture, handlers::kImageFetchFailed,
       "[AIIMAGE]---生图下载失败--id=", "图片无法解码"},
  };
  for (const auto provider : {ImageProvider::Ark, ImageProvider::OpenAi}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (provider == ImageProvider::Ark ? " ark" : " openai"));
      ASSERT_TRUE(kv_.Command({"DEL", "sse_list"}).ok());
      // A refusal that quotes the key it was sent.
      const std::string key = provider == ImageProvider::Ark ? kArkKey : kOpenAiKey;
      providers_.SetMode(provider, c.mode, "key " + key + " is not allowed");
      const int64_t id = AddOrder(provider == ImageProvider::Ark ? kArkChannel : kOpenAiChannel);
      Process(id);
      providers_.Release();
      const auto order = Order(id);
      EXPECT_EQ(order.Int("status"), c.status);
      EXPECT_EQ(order.Text("title_cn").empty(), c.status != handlers::kImageDone);
      const auto lines = ProgressLines();
      ASSERT_FALSE(lines.empty());
      const std::string& last = lines.back();
      EXPECT_TRUE(last.starts_with(c.line + std::to_string(id))) << last;
      EXPECT_NE(last.find(c.reason), std::string::npos) << last;
      // A failed order keeps the reason on its row, scrubbed of the key like the line.
      if (c.status != handlers::kImageDone) {
        EXPECT_NE(order.Text("fail_reason").find(c.reason), std::string::npos) << order.Text("fail_reason");
        EXPECT_EQ(order.Text("fail_reason").find(key), std::string::npos);
      }
      for (const auto& line : lines) {
        EXPECT_EQ(line.find(kArkKey), std::string::npos) << line;
        EXPECT_EQ(line.find(kOpenAiKey), std::string::npos) << line;
      }
    }
    providers_.SetMode(provider, ProviderMode::Accept);
  }
  // No failed order left anything in the result folder.
  size_t saved = 0;
  for (const auto& entry : fs::directory_iterator(photos_ / "ai_images")) saved += entry.is_regular_file();
  EXPECT_EQ(saved, 2u);
}

TEST_F(CreateImage, OrdersThatNeverReachAService) {
  const struct {
    const char* name;
    std::function<int64_t()> order;
    const char* reason;
  } cases[] = {
      {"photo gone", [&] { return AddOrder(kArkChannel, "C3", "C3.jpg"); }, "图片不存在"},
      {"photo is a link",
       [&] {
         fs::create_symlink(photos_ / "A1.jpg", photos_ / "L1.jpg");
         return AddOrder(kArkChannel, "L1", "L1.jpg");
       },
       "图片不存在"},
      {"no size", [&] { return AddOrder(kArkChannel, "A1", "A1.jpg", 0, 48); }, "图片尺寸无效"},
      {"channel gone", [&] { return AddOrder(999); }, "未找到模型通道"},
      {"platform without a client",
       [&] {
         AddPlatform(5, "other", "k-5");
         AddChannel(305, 5, "m");
         return AddOrder(305);
       },
       "不支持的生图平台"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t id = c.order();
    Process(id);
    EXPECT_EQ(Order(id).Int("status"), handlers::kImageSubmitFailed);
    EXPECT_NE(Order(id).Text("fail_reason").find(c.reason), std::string::npos) << Order(id).Text("fail_reason");
    const auto lines = ProgressLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(c.reason), std::string::npos) << lines.back();
  }
  EXPECT_TRUE(providers_.calls().empty());
}

TEST_F(CreateImage, CancelLeavesOrdersWaiting) {
  const int64_t id = AddOrder(kArkChannel);
  context_->cancel.Raise(command::WorkKind::Images);
  Process(id);
  context_->cancel.LowerAll();
  EXPECT_EQ(Order(id).Int("status"), handlers::kImageWaiting);
  EXPECT_TRUE(providers_.calls().empty());
}

TEST_F(CreateImage, RerunsNeitherRepeatNorOverwrite) {
  const int64_t first = AddOrder(kArkChannel);
  // Something of the seller's already carries the name the result would get.
  fs::create_directories(photos_ / "ai_images");
  const fs::path taken = photos_ / "ai_images" / ("A1_" + std::to_string(first) + ".png");
  std::ofstream(taken) << "the seller's own file";
  Process(first);
  Process(first);  // delivered twice: the done order is not sent again
  EXPECT_EQ(providers_.calls().size(), 1u);
  EXPECT_EQ(FileBytes(taken), "the seller's own file");
  EXPECT_EQ(fs::path(Order(first).Text("title_cn")).filename(), "A1_" + std::to_string(first) + "_2.png");

  const int64_t second = AddOrder(kArkChannel);
  Process(second);
  EXPECT_NE(Order(second).Text("title_cn"), Order(first).Text("title_cn"));
  EXPECT_TRUE(fs::exists(Order(first).Text("title_cn")));
  EXPECT_EQ(platform::HasPhotoSignature(photos_ / "A1.jpg"), true);
  EXPECT_EQ(platform::ReadImageSize(photos_ / "A1.jpg")->width, 40);
}

}  // namespace
}  // namespace quvix::testing

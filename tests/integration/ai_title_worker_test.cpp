// The create_title worker against the model fakes: every provider's wire format, the answers
// that fail an order (and why), and the photo copy each vision client receives.
#include "handlers/create_title_processor.h"
#include "integration/ai_title_fixture.h"
#include "models/lifecycle.h"
#include "support/data_url.h"
#include "support/pictures.h"
#include "tools/ai_clients/photo_prep.h"

namespace quvix::testing {
namespace {

using nlohmann::json;

class AiTitleWorkerTest : public AiTitleTest {
 protected:
  // One platform per provider name, each with a text channel (ptlx * 100 + 1) and, for 1, 2 and
  // 7, a photo channel (ptlx * 100 + 2).
  void SetUp() override {
    // The base class empties the tables first. The lists set below reach the database only when
    // the first ChooseChannel copies the catalogue, so they have to be in place before it.
    AiTitleTest::SetUp();
    json platforms = json::array(), channels = json::array();
    const std::pair<int, const char*> names[] = {{1, "deepseek"}, {2, "openai"},     {3, "claude"},
                                                 {4, "gemini"},   {5, "openrouter"}, {7, "doubao"}};
    for (const auto& [ptlx, name] : names) {
      platforms.push_back({{"ptlx", ptlx}, {"ptname", name}, {"status", 1}});
      channels.push_back({{"lx", 1},
                          {"ptlx", ptlx},
                          {"channel_id", ptlx * 100 + 1},
                          {"modelname", std::string(name) + "-text"},
                          {"status", 1}});
      // Platform 1 gets a photo channel although no photo client serves it, so that a later test
      // can submit such a job and watch the order fail.
      if (ptlx == 1 || ptlx == 2 || ptlx == 7)
        channels.push_back({{"lx", 2},
                            {"ptlx", ptlx},
                            {"channel_id", ptlx * 100 + 2},
                            {"modelname", std::string(name) + "-vision"},
                            {"status", 1}});
    }
    vendor_.SetLists(platforms, channels);
  }

  // A one-line text job on the channel, worked at once; the order row afterwards.
  platform::Row RunTextOrder(int64_t channel, int ptlx, const std::string& prompt = "改写标题") {
    ChooseChannel(channel, ptlx);
    const fs::path sheet = WriteSheet(folder_.path() / "one.xlsx", {{"M1", "旧标题"}});
    EXPECT_EQ(Call("DeliverTitleJob", TextJob(sheet, prompt))["message"], "任务提交成功");
    return RunNewest("txt_title");
  }

  // Works the order with the highest id, which is the right one only when the last job made a
  // single order. The processor is called directly, so the queued copy and its delay play no part.
  platform::Row RunNewest(const std::string& msgtype) {
    const int64_t id = Count("SELECT MAX(id) FROM fa_title_order");
    handlers::CreateTitleProcessor processor(*context_);
    // The task is expected to succeed even when the order fails, because the reason is kept in the
    // order row and not returned to the queue.
    EXPECT_TRUE(processor.ProcessTask(TitleTask(msgtype, id)).ok());
    return db_.Query("SELECT * FROM fa_title_order WHERE id = ?", {id})->front();
  }
};

TEST_F(AiTitleWorkerTest, TextOrdersReachEachProviderInItsWireFormat) {
  struct Case {
    int ptlx;
    std::string path;
    std::string auth;  // header holding the key
  };
  // The model name is part of only one path. For ptlx 4 the channel is 4 * 100 + 1 = 401, whose
  // model was listed as "gemini-text", and that name appears before ":generateContent".
  const Case cases[] = {
      {1, "/deepseek/chat/completions", "authorization"},
      {2, "/deepseek/chat/completions", "authorization"},  // any other name is deepseek
      {3, "/claude/v1/messages", "x-api-key"},
      {4, "/gemini/v1beta/models/gemini-text:generateContent", "x-goog-api-key"},
      {5, "/openrouter/chat/completions", "authorization"},
      {7, "/doubao/chat/completions", "authorization"},
  };
  providers_.SetReply(fakes::ProviderReply::Content, "新标题");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    providers_.ClearRequests();
    platform::Row order = RunTextOrder(c.ptlx * 100 + 1, c.ptlx);
    EXPECT_EQ(order.Int("status"), 1);
    EXPECT_EQ(order.Text("title_cn_end"), "新标题");
    auto got = providers_.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, c.path);
    // The key is searched for inside the header value, because a provider may expect a scheme word
    // in front of it. Header names are looked up in lower case.
    EXPECT_NE(got[0].headers[c.auth].find("sk-test-0123456789abcdef"), std::string::npos);
    // The prefix "前" from TextJob must reach the model inside the instructions, and the sheet's
    // own title must be sent along with it.
    EXPECT_NE(got[0].body.find("前缀: 前"), std::string::npos);
    EXPECT_NE(got[0].body.find("旧标题"), std::string::npos);
  }
}

TEST_F(AiTitleWorkerTest, AnswersThatFailTheOrderSayWhy) {
  struct Case {
    const char* what;
    fakes::ProviderReply reply;
    std::string content;
    int status;
    std::string stored;  // title_cn_end, or a part of the reason
  };
  // These lie on either side of the length limit: 249 bytes is the longest answer that still
  // counts as done, and 250 fails.
  const std::string b249(249, 'a'), b250(250, 'a');
  const Case cases[] = {
      {"249 bytes", fakes::ProviderReply::Content, b249, 1, b249},
      {"250 bytes", fakes::ProviderReply::Content, b250, 2, b250},
      {"no choices", fakes::ProviderReply::NoChoices, "x", 2, "API返回数据格式异常"},
      {"refused key", fakes::ProviderReply::Unauthorized, "x", 2, "HTTP 401"},
      {"refusal naming the key", fakes::ProviderReply::EchoKey, "x", 2,
       "Incorrect API key provided: Bearer sk-te***bcdef"},
      {"empty answer", fakes::ProviderReply::Content, "", 2, "模型返回内容为空"},
      {"hung service", fakes::ProviderReply::Hang, "x", 2, "请求失败"},
  };
  // Short limits, set before any order runs, so that the hung service ends in a failure quickly
  // instead of holding up the test.
  settings_.http = {1, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    providers_.SetReply(c.reply, c.content);
    // Orders from earlier cases stay in the table; RunNewest picks the highest id, so each case
    // reads its own row.
    platform::Row order = RunTextOrder(101, 1);
    EXPECT_EQ(order.Int("status"), c.status);
    EXPECT_NE(order.Text("title_cn_end").find(c.stored), std::string::npos) << order.Text("title_cn_end");
    // A service may repeat the key in its refusal. The stored text may show only the first and
    // last five characters, so sk-test-0123456789abcdef becomes sk-te***bcdef and "sk-test" is
    // never found.
    EXPECT_EQ(order.Text("title_cn_end").find("sk-test"), std::string::npos);
    // A failed order also keeps its reason apart, so the page can show it beside the title.
    if (c.status == 2 && c.stored != b250) {
      EXPECT_EQ(order.Text("fail_reason"), order.Text("title_cn_end"));
    }
    // An answer that is too long is still kept in title_cn_end, so here the reason is found only
    // in fail_reason and the two columns differ.
    if (c.status == 2 && c.stored == b250) {
      EXPECT_EQ(order.Text("fail_reason"), "标题超过249字节");
    }
    if (c.status == 1) {
      EXPECT_EQ(order.Text("fail_reason"), "");
    }
    providers_.Release();
  }
  // An order without a prompt must fail before a model is called, so the request count is compared
  // from before to after.
  const size_t before = providers_.requests().size();
  platform::Row no_prompt = RunTextOrder(101, 1, "");
  EXPECT_EQ(no_prompt.Int("status"), 2);
  EXPECT_EQ(no_prompt.Text("title_cn_end"), "配置不完整，请检查API密钥、模型和提示词设置");
  EXPECT_EQ(providers_.requests().size(), before);
}

TEST_F(AiTitleWorkerTest, AnOrderFoundRunningIsNeverAskedAgain) {
  struct Case {
    const char* what;
    // An empty optional means that no note is written to Redis at all, which differs from a note
    // naming another task.
    std::optional<std::string> note;  // the task named as holding the claim
    int status;                       // afterwards
  };
  // The task worked below is always "task-a". A note with that name, or no note, means the earlier
  // run is over and the order becomes interrupted; a note naming "task-b" means someone else is at
  // work and the order is left alone.
  const Case cases[] = {
      {"the same task back after its program ended", "task-a", models::kAiOrderInterrupted},
      {"a run cut off before it named its task", std::nullopt, models::kAiOrderInterrupted},
      {"another task while the first still runs", "task-b", models::kTitleOrderRunning},
  };
  providers_.SetReply(fakes::ProviderReply::Content, "新标题");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChooseChannel(101, 1);
    const fs::path sheet = WriteSheet(folder_.path() / "one.xlsx", {{"M1", "旧标题"}});
    ASSERT_EQ(Call("DeliverTitleJob", TextJob(sheet))["message"], "任务提交成功");
    const int64_t id = Count("SELECT MAX(id) FROM fa_title_order");
    // The status is set by hand to stand for a run that claimed the order and then stopped before
    // it could finish.
    ASSERT_TRUE(
        db_.Exec("UPDATE fa_title_order SET status = ? WHERE id = ?", {int64_t{models::kTitleOrderRunning}, id}).ok());
    // There is one note for each order: order 17 would use ai_title_running:17.
    const std::string note = "ai_title_running:" + std::to_string(id);
    if (c.note) {
      ASSERT_TRUE(kv_.SetEx(note, *c.note, 600).ok());
    }
    const size_t before = providers_.requests().size();
    platform::queue::Task task = TitleTask("txt_title", id);
    task.id = "task-a";
    ASSERT_TRUE(handlers::CreateTitleProcessor(*context_).ProcessTask(task).ok());
    const platform::Row order = db_.Query("SELECT * FROM fa_title_order WHERE id = ?", {id})->front();
    EXPECT_EQ(order.Int("status"), c.status);
    if (c.status == models::kAiOrderInterrupted) {
      EXPECT_EQ(order.Text("title_cn_end"), models::kAiOrderInterruptedReason);
    }
    // No request is made in any of the three cases, since an order found running may already have
    // been sent to the model once.
    EXPECT_EQ(providers_.requests().size(), before);
    ASSERT_TRUE(kv_.Del(note).ok());
  }
  // Only the interrupted and waiting orders go back to the queue; the running one keeps its claim.
  const int64_t first = Count("SELECT MIN(id) FROM fa_title_order");
  auto rerun =
      Call("Submit_title_order_again",
           {{"ids", std::to_string(first) + "," + std::to_string(first + 1) + "," + std::to_string(first + 2)}});
  EXPECT_EQ(rerun["message"], "任务重新提交成功，本次数量2");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_order WHERE status = 0"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_order WHERE status = ?", {int64_t{models::kTitleOrderRunning}}), 1);
}

TEST_F(AiTitleWorkerTest, PhotoOrdersSendA200By200PictureOfItsOwnType) {
  const fs::path photos = folder_.path() / "photos";
  // One photo is larger than 200 x 200 and the other smaller, so both shrinking and enlarging are
  // covered.
  WritePhoto(photos / "p1.jpg", 800, 600);
  WritePhoto(photos / "p2.png", 120, 90);
  struct Case {
    int ptlx;
    int use_proxy;
    std::string path;
  };
  const Case cases[] = {
      {7, 0, "/ark/chat/completions"}, {2, 0, "/compat/v1/chat/completions"}, {2, 1, "/compat/v1/chat/completions"}};
  providers_.SetReply(fakes::ProviderReply::Content, "图里的标题");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.use_proxy ? " via proxy" : ""));
    // Emptying the tables lets MIN(id) find this case's first order and lets the count of finished
    // orders be exactly 2.
    ResetAi();
    providers_.ClearRequests();
    settings_.use_proxy = c.use_proxy;
    // The proxy's counter keeps growing over the cases, so only the difference from this value
    // belongs to the present one.
    const int proxied = proxy_.forwarded();
    ChooseChannel(c.ptlx * 100 + 2, c.ptlx);
    ASSERT_EQ(Call("DeliverTitleJob", PhotoJob(photos.string()))["message"], "任务提交成功");
    const int64_t first = Count("SELECT MIN(id) FROM fa_title_order");
    handlers::CreateTitleProcessor processor(*context_);
    // The orders are worked one after the other, p1.jpg and then p2.png, which is why request 0
    // must be the JPEG and request 1 the PNG.
    for (int64_t id : {first, first + 1}) ASSERT_TRUE(processor.ProcessTask(TitleTask("image_title", id)).ok());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fa_title_order WHERE status = 1 AND title_cn_end = '图里的标题'"), 2);
    auto got = providers_.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(proxy_.forwarded() - proxied, c.use_proxy ? 2 : 0);
    const std::string types[] = {"image/jpeg", "image/png"};
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(got[i].path, c.path);
      const SentPicture picture = PictureIn(got[i].body);
      EXPECT_EQ(picture.mime, types[i]);
      EXPECT_EQ(picture.loader, i == 0 ? "jpegload_buffer" : "pngload_buffer");
      EXPECT_EQ(picture.width, 200);
      EXPECT_EQ(picture.height, 200);
      EXPECT_NE(got[i].body.find("看图写标题"), std::string::npos);
    }
  }
  settings_.use_proxy = 0;
}

TEST_F(AiTitleWorkerTest, PhotoOrdersThatCannotBeWrittenFailWithTheReason) {
  const fs::path photos = folder_.path() / "photos";
  WritePhoto(photos / "p1.jpg");
  struct Case {
    const char* what;
    int64_t channel;
    int ptlx;
    fakes::ProviderReply reply;
    // Runs after the job is submitted and before the order is worked, so a photo can vanish in
    // between. The empty answer also has to be set here, since the loop has already set "标题X" for
    // each case.
    std::function<void()> before_work;
    int status;
    std::string stored;
  };
  const Case cases[] = {
      {"gateway tail", 202, 2, fakes::ProviderReply::CodeTail, [] {}, 1, "标题X"},
      {"gateway error only", 202, 2, fakes::ProviderReply::CodeHead, [] {}, 2, "API返回数据格式异常"},
      {"empty answer", 702, 7, fakes::ProviderReply::Content,
       [&] { providers_.SetReply(fakes::ProviderReply::Content, ""); }, 2, "模型返回内容为空"},
      {"photo removed", 702, 7, fakes::ProviderReply::Content, [&] { fs::remove(photos / "p1.jpg"); }, 2, "图片不存在"},
      {"platform without a photo client", 102, 1, fakes::ProviderReply::Content, [] {}, 2, "该平台不支持图生标题"},
      // Last: the link stays in the folder.
      {"photo replaced by a link", 702, 7, fakes::ProviderReply::Content,
       [&] {
         WritePhoto(folder_.path() / "elsewhere.jpg");
         fs::remove(photos / "p1.jpg");
         // The link leads to a perfectly readable photo and the order must still fail as if the
         // picture were absent, so the check cannot be one that simply follows links.
         fs::create_symlink(folder_.path() / "elsewhere.jpg", photos / "p1.jpg");
       },
       2, "图片不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetAi();
    // An earlier case may have removed the photo, so it is written again before each submission.
    WritePhoto(photos / "p1.jpg");
    providers_.SetReply(c.reply, "标题X");
    ChooseChannel(c.channel, c.ptlx);
    // The job is accepted even for the platform without a photo client; that order fails only when
    // it is worked.
    ASSERT_EQ(Call("DeliverTitleJob", PhotoJob(photos.string()))["message"], "任务提交成功");
    c.before_work();
    // The folder holds one photo, so the newest order is the only one.
    platform::Row order = RunNewest("image_title");
    EXPECT_EQ(order.Int("status"), c.status);
    // The text is matched as a part, so a reason may carry more detail around the expected words.
    EXPECT_NE(order.Text("title_cn_end").find(c.stored), std::string::npos) << order.Text("title_cn_end");
  }
}

}  // namespace
}  // namespace quvix::testing

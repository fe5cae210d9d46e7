// The database or Redis restarted while a large batch is in flight, as sellers do from svcpanel
// when something looks stuck: the real program carries on by itself, every model is listed once,
// and the progress log says what happened.
#include <algorithm>
#include <map>

#include "integration/seller_desk.h"
#include "integration/throwaway_mariadb.h"
#include "platform/queue/inspector.h"
#include "service/outage_notice.h"

namespace quvix::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kModels = 32;

bool Saw(const ProgressLog& progress, const std::string& line) {
  const auto lines = progress.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct Outage {
  const char* name;
  std::function<void()> stop, start;
  // The server stays down until the program has run into the outage.
  std::function<bool(SellerDesk&, const ProgressLog&)> noticed;
  const char* told;  // the progress line that must reach the seller once it is over
};

// A batch of kModels × 2 photos, an outage once some models are listed, and the end state.
void RunBatchThrough(SellerDesk& desk, const Outage& outage) {
  desk.PrepareShop(Host::Aggregate, 1);
  TempFolder batch;
  std::vector<ModelPhotos> models;
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= kModels; ++i) {
    const std::string model = "R" + std::to_string(i);
    models.push_back({model, NumberedPhotos(model, 2)});
    rows.push_back({model, "雨伞 " + model});
  }
  ProgressLog progress(desk.port(), desk.server().Token());
  const fs::path photos = MakePhotoFolder(batch.path() / "photos", models);
  ASSERT_EQ(desk.Publish(photos, WriteSheet(batch.path() / "titles.xlsx", rows), "1#2", "1#1#1#1")["message"],
            "数据提交成功");

  // Groups start a second apart: the outage comes with most of the batch still to go.
  ASSERT_TRUE(WaitUntil([&] { return desk.erp().listings().size() >= 5; }, 60s)) << desk.server().Output();
  outage.stop();
  const size_t listed_before = desk.erp().listings().size();
  EXPECT_LT(listed_before, static_cast<size_t>(kModels));
  EXPECT_TRUE(WaitUntil([&] { return outage.noticed(desk, progress); }, 30s)) << "the program never noticed";
  outage.start();
  EXPECT_TRUE(WaitUntil([&] { return Saw(progress, outage.told); }, 30s))
      << "the seller was not told; lines: " << ::testing::PrintToString(progress.lines());

  const bool settled = desk.WaitForListings(kModels, 180s);
  std::map<std::string, int> listed;
  for (const auto& received : desk.erp().listings()) ++listed[received.Listing()["productName"].get<std::string>()];
  const int64_t published = desk.Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status = 1");
  const int64_t photos_done = desk.Count("SELECT COUNT(*) AS n FROM fa_imagetask WHERE status = 1");
  const int64_t photos_all = desk.Count("SELECT COUNT(*) AS n FROM fa_imagetask");
  std::cout << "[ outage ] " << outage.name << ": listed before " << listed_before << ", listings "
            << desk.erp().listings().size() << " for " << listed.size() << " models, published " << published
            << ", photos at 1: " << photos_done << "/" << photos_all << std::endl;
  ASSERT_TRUE(settled) << desk.server().Output();
  EXPECT_EQ(listed.size(), static_cast<size_t>(kModels));
  for (const auto& [title, times] : listed) EXPECT_EQ(times, 1) << title;
  EXPECT_EQ(published, kModels);
  EXPECT_EQ(photos_done, 2 * kModels);
  EXPECT_EQ(photos_all, 2 * kModels);
  platform::queue::Inspector inspector(desk.kv());
  for (const char* queue : {"upload_image", "public_product"}) {
    auto info = inspector.GetQueueInfo(queue);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->active + info->pending + info->scheduled + info->retry, 0) << queue;
  }
}

TEST(ServiceRestart, BatchCarriesOnAfterMariaDbRestarts) {
  ThrowawayMariaDb database;
  ASSERT_TRUE(database.Create()) << "see " << database.log();
  SellerDesk desk(28886, {.db_port = database.port()});
  RunBatchThrough(
      desk, {"MariaDB", [&] { database.Stop(); }, [&] { ASSERT_TRUE(database.Start()) << "see " << database.log(); },
             [](SellerDesk&, const ProgressLog& p) { return Saw(p, service::kDatabaseLostLine); },
             service::kDatabaseBackLine});
}

TEST(ServiceRestart, BatchCarriesOnAfterRedisRestarts) {
  ThrowawayRedis redis;
  ASSERT_TRUE(redis.Start());
  SellerDesk desk(28887, {.redis_port = redis.Options().port});
  // The progress lines travel through Redis: while it is down, only the log can tell.
  RunBatchThrough(desk, {"Redis", [&] { redis.Stop(); }, [&] { ASSERT_TRUE(redis.Start()); },
                         [](SellerDesk& d, const ProgressLog&) {
                           return d.server().Output().find("Redis 连接中断") != std::string::npos;
                         },
                         service::kRedisBackLine});
}

}  // namespace
}  // namespace quvix::testing

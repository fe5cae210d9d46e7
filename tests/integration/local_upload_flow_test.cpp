// A batch from the seller's folder to listings in the ERP, through the real program: intake,
// photo uploads to each image host, one publish per model, a crash in the middle, and the ERP
// going silent for a while.
#include "command/redis_keys.h"
#include "integration/seller_desk.h"
#include "models/local_upload.h"
#include "platform/queue/inspector.h"

namespace quvix::testing {
namespace {

using namespace std::chrono_literals;

struct HostCase {
  const char* name;
  Host host;
  int publish_speed;  // the album host refuses anything under 5 s
};

class LocalUploadFlow : public ::testing::TestWithParam<HostCase> {};

// Photo addresses of a group, by position.
std::vector<std::string> StoredAddresses(SellerDesk& desk, int64_t group_id) {
  std::vector<std::string> urls;
  auto rows = desk.db().Query("SELECT image_url FROM fa_imagetask WHERE group_id = ? ORDER BY paixu", {group_id});
  if (rows)
    for (const auto& row : *rows) urls.push_back(row.Text("image_url"));
  return urls;
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& wanted) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == wanted) return i;
  return lines.size();
}

TEST_P(LocalUploadFlow, ThreeModelsBecomeThreeListings) {
  const HostCase& c = GetParam();
  SellerDesk desk;
  desk.PrepareShop(c.host, c.publish_speed);
  TempFolder batch;
  // A photo kept in a sub-folder of its model's folder is found and uploaded like the others.
  const fs::path photos = MakePhotoFolder(batch.path() / "photos", {{"A1", {"A1-1.jpg", "extra/A1-3.png", "A1-10.jpg"}},
                                                                    {"A2", NumberedPhotos("A2", 2, ".png")},
                                                                    {"A3", NumberedPhotos("A3", 2)}});
  const fs::path sheet = WriteSheet(batch.path() / "titles.xlsx",
                                    {{"A1", "夏季遮阳帽 A1"}, {"A2", "夏季遮阳帽 A2"}, {"A3", "夏季遮阳帽 A3"}});
  ProgressLog progress(desk.port(), desk.server().Token());

  auto answer = desk.Publish(photos, sheet, "2#1", "1#1#1#1");
  ASSERT_EQ(answer["message"], "数据提交成功") << answer.dump();
  ASSERT_TRUE(desk.WaitForListings(3, 60s)) << desk.server().Output();
  // The last progress lines leave on the next broadcast.
  ASSERT_TRUE(progress.WaitForLines("[LOCALUP]---数据直接发布成功--group_id=", 3, 10s))
      << ::testing::PrintToString(progress.lines());

  EXPECT_EQ(desk.Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status = 1"), 3);
  EXPECT_EQ(desk.Count("SELECT COUNT(*) AS n FROM fa_imagetask WHERE status = 1"), 7);
  auto listings = desk.erp().listings();
  ASSERT_EQ(listings.size(), 3u);
  const auto lines = progress.lines();
  for (const auto& received : listings) {
    EXPECT_EQ(received.path, "/api/pddkjProduct/gjg6m6l1q61.json");
    EXPECT_EQ(received.cookie, SellerDesk::kCookie);
    const auto listing = received.Listing();
    ASSERT_TRUE(listing.is_object()) << received.listing;
    const std::string title = listing["productName"];
    const std::string model = title.substr(title.size() - 2);
    auto group = desk.db().Query("SELECT id FROM fa_imagegroup WHERE xinghaostr = ?", {model});
    ASSERT_TRUE(group && group->size() == 1) << model;
    const int64_t group_id = group->front().Int("id");
    const auto stored = StoredAddresses(desk, group_id);
    ASSERT_GE(stored.size(), 2u);
    // Carousel 2#1: the second photo first.
    EXPECT_EQ(listing["mainImage"], desk.FullAddress(c.host, stored[1]) + "|" + desk.FullAddress(c.host, stored[0]));
    const auto variants = nlohmann::json::parse(listing["variationListStr"].get<std::string>());
    EXPECT_EQ(variants[0]["extCode"], model + "-RS");  // from the SKU template of 红色|S
    EXPECT_EQ(variants[0]["thumbUrl"], desk.FullAddress(c.host, stored[0]));

    const std::string id = std::to_string(group_id);
    const size_t started = IndexOf(lines, "[LOCALUP]---开始发布一条数据--group_id=" + id);
    const size_t done = IndexOf(lines, "[LOCALUP]---数据直接发布成功--group_id=" + id);
    EXPECT_LT(started, done) << model << "\n" << ::testing::PrintToString(lines);
    EXPECT_LT(done, lines.size()) << model;
  }
  // Every stored photo address is listed for the album clean-up only when it lives in the album.
  const int64_t to_delete = desk.kv().Command({"SCARD", "IMAGE_DEL_SET"}).value().integer;
  EXPECT_EQ(to_delete, c.host == Host::Album ? 7 : 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, LocalUploadFlow,
                         ::testing::Values(HostCase{"album", Host::Album, 5},
                                           HostCase{"object_storage", Host::ObjectStorage, 1},
                                           HostCase{"aggregate", Host::Aggregate, 1}),
                         [](const ::testing::TestParamInfo<HostCase>& p) { return std::string(p.param.name); });

template <typename Condition>
bool WaitFor(Condition done, std::chrono::seconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

// Killed in the middle of a large batch and started again: every model is listed exactly once
// and no photo is left behind.
TEST(LocalUploadCrash, EveryGroupIsPublishedOnceAfterAKill) {
  constexpr int kModels = 50;
  SellerDesk desk;
  desk.PrepareShop(Host::Aggregate, 1);
  TempFolder batch;
  SubmitBatch(desk, batch, "K", kModels);

  // Groups start a second apart: kill once some, but far from all, are listed.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (desk.erp().listings().size() < 8 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(100ms);
  ASSERT_GE(desk.erp().listings().size(), 8u);
  desk.Kill();
  const size_t before_restart = desk.erp().listings().size();
  EXPECT_LT(before_restart, static_cast<size_t>(kModels));
  desk.Start();

  ASSERT_TRUE(desk.WaitForListings(kModels, 150s)) << desk.server().Output();
  const auto listed = ListingsByTitle(desk);
  EXPECT_EQ(listed.size(), static_cast<size_t>(kModels));
  for (const auto& [title, times] : listed) EXPECT_EQ(times, 1) << title;
  // The ERP counts a listing when it arrives; the row follows its answer. A post the kill cut off
  // after the ERP took it stays "sending" until its note runs out, then turns "unknown": it is
  // listed once all the same.
  const std::string settled = "SELECT COUNT(*) AS n FROM fa_producttask WHERE status IN (1, 4, 5)";
  ASSERT_TRUE(WaitFor([&] { return desk.Count(settled) == kModels; }, 30s)) << desk.Count(settled);
  EXPECT_LE(desk.Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status IN (4, 5)"), 1)
      << "one post was cut off at most";
  EXPECT_EQ(desk.Count("SELECT COUNT(*) AS n FROM fa_imagetask WHERE status <> 1"), 0);
}

// While the ERP holds the first listings, the seller re-publishes every product of the batch from
// 失败列表: a product whose listing is on its way is skipped, the others go round again, and each
// model is still listed once.
TEST(LocalUploadRepublish, ProductsOnTheirWayAreNotPostedTwice) {
  constexpr int kModels = 4;
  SellerDesk desk(28876, {.timeout_s = 20});
  desk.PrepareShop(Host::Aggregate, 1);
  TempFolder batch;
  desk.erp().Hang();
  SubmitBatch(desk, batch, "R", kModels);
  ASSERT_TRUE(WaitFor([&] { return desk.erp().held() >= 1; }, 60s)) << desk.server().Output();

  std::string ids;
  auto products = desk.db().Query("SELECT id FROM fa_producttask ORDER BY id");
  ASSERT_TRUE(products.ok());
  for (const auto& row : *products) ids += (ids.empty() ? "" : ",") + row.Text("id");
  ASSERT_EQ(desk.Call("Public_error_data_localup", {{"ids", ids}})["status"], 1);
  desk.erp().Answer();

  ASSERT_TRUE(
      WaitFor([&] { return desk.Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status = 1") == kModels; }, 120s))
      << desk.server().Output();
  std::this_thread::sleep_for(3s);  // a second listing would arrive meanwhile
  const auto listed = ListingsByTitle(desk);
  EXPECT_EQ(listed.size(), static_cast<size_t>(kModels));
  for (const auto& [title, times] : listed) EXPECT_EQ(times, 1) << title;
}

// The ERP stops answering for longer than a request may wait, then answers again. A listing whose
// send timed out may have reached the ERP: it is never sent again by itself, it keeps its sending
// mark and the seller is told its result is unknown. Every other model is published once.
TEST(LocalUploadErpHang, EveryModelIsPublishedOnceOrLeftToTheSeller) {
  constexpr int kModels = 30;
  const std::string kUnknown = "[LOCALUP]---数据发布结果未知-group_id=";
  SellerDesk desk(28898, {.timeout_s = 2});
  desk.PrepareShop(Host::Aggregate, 1);
  ProgressLog progress(desk.port(), desk.server().Token());
  TempFolder batch;
  SubmitBatch(desk, batch, "H", kModels);

  ASSERT_TRUE(WaitFor([&] { return desk.erp().listings().size() >= 5; }, 60s)) << desk.server().Output();
  desk.erp().Hang();
  // Held until sends have waited out their timeout and the seller has been told.
  ASSERT_TRUE(WaitFor([&] { return LinesContaining(progress, kUnknown) >= 2; }, 60s)) << desk.server().Output();
  desk.erp().Answer();

  const auto settled = [&] {
    platform::queue::Inspector inspector(desk.kv());
    for (const char* queue : {"upload_image", "public_product"}) {
      auto info = inspector.GetQueueInfo(queue);
      if (!info || info->pending + info->active + info->scheduled + info->retry > 0) return false;
    }
    return desk.Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status = 0") == 0;
  };
  ASSERT_TRUE(WaitFor(settled, 150s)) << desk.server().Output();
  std::this_thread::sleep_for(1500ms);  // the last progress lines leave on the next broadcast

  auto listed = ListingsByTitle(desk);
  for (const auto& [title, times] : listed) EXPECT_EQ(times, 1) << title << " sent twice";

  const auto lines = progress.lines();
  int published = 0, unknown = 0;
  auto products = desk.db().Query("SELECT id, group_id, goods_title, status FROM fa_producttask");
  ASSERT_TRUE(products.ok());
  ASSERT_EQ(products->size(), static_cast<size_t>(kModels));
  for (const auto& row : *products) {
    const std::string title = row.Text("goods_title");
    const bool marked = desk.kv().Command({"EXISTS", command::PublishSending(row.Int("id"))})->integer == 1;
    const std::string told = kUnknown + std::to_string(row.Int("group_id")) + "  请求未得到回复";
    const bool seller_told =
        std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(told); });
    if (row.Int("status") == models::kProductPublished) {
      ++published;
      EXPECT_EQ(listed[title], 1) << title;
      EXPECT_FALSE(marked) << title;
      EXPECT_FALSE(seller_told) << title;
    } else {
      ++unknown;
      // Result unknown is a state of its own: no later delivery or bulk action sends it by itself.
      EXPECT_EQ(row.Int("status"), models::kProductUnknown) << title;
      EXPECT_TRUE(seller_told) << title;
      EXPECT_LE(listed[title], 1) << title;
    }
  }
  EXPECT_EQ(published + unknown, kModels);
  EXPECT_GE(unknown, 2);
  EXPECT_EQ(LinesContaining(progress, kUnknown), static_cast<size_t>(unknown));
  EXPECT_EQ(desk.Count("SELECT COUNT(*) AS n FROM fa_imagetask WHERE status <> 1"), 0);
  std::cout << "[ counts   ] models=" << kModels << " published=" << published << " result_unknown=" << unknown
            << " listings_at_erp=" << desk.erp().listings().size() << std::endl;
  ::testing::Test::RecordProperty("published", published);
  ::testing::Test::RecordProperty("result_unknown", unknown);
}

}  // namespace
}  // namespace quvix::testing

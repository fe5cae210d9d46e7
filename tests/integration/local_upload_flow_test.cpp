// A batch from the seller's folder to listings in the ERP, through the real program: intake,
// photo uploads to each image host, one publish per model, and a crash in the middle.
#include "integration/seller_desk.h"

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
  ProgressLog progress(desk.port());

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

// Killed in the middle of a large batch and started again: every model is listed exactly once
// and no photo is left behind.
TEST(LocalUploadCrash, EveryGroupIsPublishedOnceAfterAKill) {
  constexpr int kModels = 50;
  SellerDesk desk;
  desk.PrepareShop(Host::Aggregate, 1);
  TempFolder batch;
  std::vector<ModelPhotos> models;
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= kModels; ++i) {
    const std::string model = "K" + std::to_string(i);
    models.push_back({model, NumberedPhotos(model, 2)});
    rows.push_back({model, "折叠伞 " + model});
  }
  const fs::path photos = MakePhotoFolder(batch.path() / "photos", models);
  const fs::path sheet = WriteSheet(batch.path() / "titles.xlsx", rows);
  ASSERT_EQ(desk.Publish(photos, sheet, "1#2", "1#1#1#1")["message"], "数据提交成功");

  // Groups start a second apart: kill once some, but far from all, are listed.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (desk.erp().listings().size() < 8 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
  ASSERT_GE(desk.erp().listings().size(), 8u);
  desk.Kill();
  const size_t before_restart = desk.erp().listings().size();
  EXPECT_LT(before_restart, static_cast<size_t>(kModels));
  desk.Start();

  ASSERT_TRUE(desk.WaitForListings(kModels, 150s)) << desk.server().Output();
  std::map<std::string, int> listed;
  for (const auto& received : desk.erp().listings()) ++listed[received.Listing()["productName"].get<std::string>()];
  EXPECT_EQ(listed.size(), static_cast<size_t>(kModels));
  for (const auto& [title, times] : listed) EXPECT_EQ(times, 1) << title;
  EXPECT_EQ(desk.Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status = 1"), kModels);
  EXPECT_EQ(desk.Count("SELECT COUNT(*) AS n FROM fa_imagetask WHERE status <> 1"), 0);
}

}  // namespace
}  // namespace quvix::testing

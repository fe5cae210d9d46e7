// One photo folder submitted twice under two spellings, with "删除本地文件" on: a photo is deleted
// from the disk only when no batch needs it any more, however its folder was typed.
#include "integration/queue_helpers.h"
#include "integration/seller_desk.h"

namespace quvix::testing {
namespace {

using namespace std::chrono_literals;

struct Spelling {
  const char* name;
  // The second batch's folder: the same one, typed another way.
  fs::path (*other)(const fs::path& photos);
};

fs::path WithTrailingSlash(const fs::path& photos) { return photos.string() + "/"; }
fs::path ThroughALink(const fs::path& photos) {
  const fs::path link = photos.parent_path() / "linked-photos";
  fs::create_directory_symlink(photos, link);
  return link;
}

class SharedFolder : public ::testing::TestWithParam<Spelling> {};

// The first batch is published and its album pictures cleaned up; the second, refused, still
// needs the same files for the seller's re-publish.
TEST_P(SharedFolder, APhotoAnotherBatchStillNeedsStaysOnDisk) {
  SellerDesk desk(28877);
  desk.PrepareShop(Host::Album, 5);
  ASSERT_EQ(desk.SaveSettings(Host::Album, 5, {{"del_image_speed", "1"}, {"del_local_image", "1"}})["status"], 1);
  TempFolder batch;
  const fs::path photos = MakePhotoFolder(batch.path() / "photos", {{"P1", NumberedPhotos("P1", 2)}});
  const fs::path sheet = WriteSheet(batch.path() / "titles.xlsx", {{"P1", "遮阳帽 P1"}});

  ASSERT_EQ(desk.Publish(photos, sheet, "1#2", "1#1#1#1")["message"], "数据提交成功");
  ASSERT_TRUE(WaitUntil([&] { return desk.erp().listings().size() == 1; }, 60s)) << desk.server().Output();
  desk.erp().SetListingReply(fakes::ListingReply::Reject, "标题违规");
  ASSERT_EQ(desk.Publish(GetParam().other(photos), sheet, "1#2", "1#1#1#1")["message"], "数据提交成功");
  ASSERT_TRUE(WaitUntil([&] { return desk.erp().listings().size() == 2; }, 60s)) << desk.server().Output();
  ASSERT_EQ(desk.Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status = 2"), 1);

  // The album check runs every 20 s, the clean-up every 10 s: the first batch's two pictures go.
  const std::string cookie = SellerDesk::kCookie;
  ASSERT_TRUE(WaitUntil([&] { return desk.erp().album().delpic_calls().size() >= 1; }, 120s)) << desk.server().Output();
  std::this_thread::sleep_for(2s);                         // the local files are seen to right after the album
  EXPECT_EQ(desk.erp().album().album(cookie).size(), 2u);  // the refused batch's pictures stay
  for (const char* kept : {"P1/P1-1.jpg", "P1/P1-2.jpg"}) EXPECT_TRUE(fs::exists(photos / kept)) << kept;
}

INSTANTIATE_TEST_SUITE_P(Spellings, SharedFolder,
                         ::testing::Values(Spelling{"TrailingSlash", WithTrailingSlash},
                                           Spelling{"Link", ThroughALink}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quvix::testing

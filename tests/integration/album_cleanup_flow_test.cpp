// The album clean-up through the real program: batches published against the fakes with
// "删除本地文件" on leave behind only what is still needed, in the album and on disk.
#include "integration/seller_desk.h"

namespace quvix::testing {
namespace {

using namespace std::chrono_literals;

template <typename Done>
bool WaitFor(Done done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

std::set<std::string> Stored(SellerDesk& desk, const std::string& models_sql) {
  std::set<std::string> urls;
  auto rows = desk.db().Query("SELECT image_url FROM fa_imagetask WHERE xinghaostr IN (" + models_sql + ")");
  if (rows)
    for (const auto& row : *rows) urls.insert(row.Text("image_url"));
  return urls;
}

size_t CountStarting(const std::vector<std::string>& lines, const std::string& start) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(start, 0) == 0; }));
}

TEST(AlbumCleanupFlow, PublishedPicturesAndFilesGoTheRestStays) {
  SellerDesk desk;
  desk.PrepareShop(Host::Album, 5);
  const nlohmann::json cleanup = {{"del_image_speed", "1"}, {"del_local_image", "1"}};
  ASSERT_EQ(desk.SaveSettings(Host::Album, 5, cleanup)["status"], 1);
  ProgressLog progress(desk.port(), desk.server().Token());

  // A1 accepted (one photo in a sub-folder, one a link to a file outside the batch, which the
  // folder scan passes over, so it is never uploaded), A2 refused, A3 accepted.
  TempFolder batch, outside;
  const fs::path photos = MakePhotoFolder(batch.path() / "photos", {{"A1", {"A1-1.jpg", "extra/A1-2.jpg", "A1-3.jpg"}},
                                                                    {"A2", NumberedPhotos("A2", 2)},
                                                                    {"A3", NumberedPhotos("A3", 2)}});
  const fs::path linked = outside.path() / "A1-3.jpg";
  fs::rename(photos / "A1" / "A1-3.jpg", linked);
  fs::create_symlink(linked, photos / "A1" / "A1-3.jpg");
  const fs::path sheet =
      WriteSheet(batch.path() / "titles.xlsx", {{"A1", "遮阳帽 A1"}, {"A2", "遮阳帽 A2"}, {"A3", "遮阳帽 A3"}});
  ASSERT_EQ(desk.Publish(photos, sheet, "1#2", "1#1#1#1")["message"], "数据提交成功");
  auto listed = [&](size_t n) { return [&desk, n] { return desk.erp().listings().size() >= n; }; };
  ASSERT_TRUE(WaitFor(listed(1), 60s)) << desk.server().Output();
  desk.erp().SetListingReply(fakes::ListingReply::Reject, "标题违规");
  ASSERT_TRUE(WaitFor(listed(2), 60s)) << desk.server().Output();
  desk.erp().SetListingReply(fakes::ListingReply::Accept);
  ASSERT_TRUE(WaitFor(listed(3), 60s)) << desk.server().Output();

  // D1 saved as an ERP draft: the draft still shows its pictures.
  nlohmann::json draft = cleanup;
  draft["save_to_draft"] = "1";
  ASSERT_EQ(desk.SaveSettings(Host::Album, 5, draft)["status"], 1);
  const fs::path drafts = MakePhotoFolder(batch.path() / "drafts", {{"D1", NumberedPhotos("D1", 2)}});
  const fs::path draft_sheet = WriteSheet(batch.path() / "drafts.xlsx", {{"D1", "遮阳帽 D1"}});
  ASSERT_EQ(desk.Publish(drafts, draft_sheet, "1#2", "1#1#1#1")["message"], "数据提交成功");
  ASSERT_TRUE(WaitFor(listed(4), 60s)) << desk.server().Output();
  ASSERT_EQ(desk.Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status = 1"), 2);
  ASSERT_EQ(desk.Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status = 2"), 1);
  ASSERT_EQ(desk.Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status = 11"), 1);

  const std::string cookie = SellerDesk::kCookie;
  ASSERT_EQ(desk.erp().album().album(cookie).size(), 8u);  // A1 ×2, A2 ×2, A3 ×2, D1 ×2
  const std::set<std::string> to_go = Stored(desk, "'A1','A3'");
  const std::set<std::string> to_stay = Stored(desk, "'A2','D1'");
  auto album_files = [&] {
    std::set<std::string> files;
    for (const auto& e : desk.erp().album().album(cookie)) files.insert(e.file_id);
    return files;
  };
  // The check runs every 20 s, the clean-up every 10 s.
  ASSERT_TRUE(WaitFor([&] { return album_files() == to_stay && !fs::exists(photos / "A3"); }, 120s))
      << desk.server().Output();

  std::vector<std::string> deleted;
  for (const auto& call : desk.erp().album().delpic_calls())
    deleted.insert(deleted.end(), call.ids.begin(), call.ids.end());
  EXPECT_EQ(deleted.size(), to_go.size());  // each exactly once
  EXPECT_EQ(std::set<std::string>(deleted.begin(), deleted.end()).size(), to_go.size());
  // A refused listing's photos never joined; a draft's stay listed but are never deleted.
  std::set<std::string> still_listed;
  const auto members = desk.kv().Command({"SMEMBERS", "IMAGE_DEL_SET"});
  ASSERT_TRUE(members.ok());
  for (const auto& e : members->elements) still_listed.insert(e.str);
  EXPECT_EQ(still_listed, Stored(desk, "'D1'"));

  for (const char* gone : {"A1/A1-1.jpg", "A1/extra", "A3"}) EXPECT_FALSE(fs::exists(photos / gone)) << gone;
  for (const char* kept : {"A2/A2-1.jpg", "A2/A2-2.jpg"}) EXPECT_TRUE(fs::exists(photos / kept)) << kept;
  for (const char* kept : {"D1/D1-1.jpg", "D1/D1-2.jpg"}) EXPECT_TRUE(fs::exists(drafts / kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(photos / "A1" / "A1-3.jpg"));  // a link out of the batch is not ours to delete
  EXPECT_TRUE(fs::exists(linked));
  EXPECT_TRUE(fs::is_directory(photos));

  ASSERT_TRUE(WaitFor([&] { return CountStarting(progress.lines(), "[LOCALUP]空文件夹删除成功") == 2; }, 10s));
  const auto lines = progress.lines();
  EXPECT_EQ(CountStarting(lines, "[LOCALUP]本地删除成功"), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(CountStarting(lines, "[LOCALUP]服务器删除成功,删除数量："), desk.erp().album().delpic_calls().size());
}

}  // namespace
}  // namespace quvix::testing

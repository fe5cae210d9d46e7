// The album clean-up in-process against the fake ERP's album, MariaDB and Redis: which pictures
// are listed, what each delPic answer does to the list, whose cookie deletes what, local files a
// later batch still needs, and "7.删云端图".
#include <ctime>
#include <fstream>

#include "command/redis_keys.h"
#include "command/settings_store.h"
#include "handlers/clear_img_processor.h"
#include "integration/app_fixture.h"
#include "models/local_upload.h"
#include "models/payloads.h"
#include "platform/queue/inspector.h"
#include "service/album_check.h"
#include "service/album_cleanup.h"
#include "support/pictures.h"

namespace quvix::testing {
namespace {

namespace fs = std::filesystem;
using fakes::DelPicReply;

// Shop 501 is the active shop in SetUp, with account number 77. Its album in the fake ERP is found
// by kCookie, so a recorded delPic call shows by its cookie whose login was used.
constexpr int64_t kShop = 501;
constexpr const char* kCookie = "dxm_i=album-owner; JSESSIONID=ALBUMSECRET";

// No worker or timer drives these tests: they call Check, PullServerImagePass and ClearImagePass
// by hand, so a picture can be stopped between any two steps. Three Redis keys carry the state:
// kImageDelSet holds file ids of pictures that may go once published, kDxmDelImageList the album
// ids due for deletion, and kImageDxmServerHash maps such an album id to its fa_imagetask row.
class AlbumCleanup : public AppTest {
 protected:
  // The album addresses go into settings_ before AppTest::SetUp, because that call builds the
  // context and the app from it. It also empties the tables and clears the active shop, so the
  // shop can be added and switched on only afterwards.
  void SetUp() override {
    settings_.endpoints.album_image = fakes::AlbumDesk::kImageOrigin;
    settings_.endpoints.album_file = "https://album-files.example/";
    AppTest::SetUp();
    // ResetData leaves fa_imagetask alone, so rows of an earlier test would otherwise still claim
    // pictures here.
    ASSERT_TRUE(db_.Exec("DELETE FROM fa_imagetask").ok());
    AddShop(kShop, kCookie, 77, 600, 0);
    command::TheActiveShop().Set(kShop, "相册店");
  }

  // Opens the album for this cookie, then stores the shop with the cookie sealed and its clean-up
  // settings. Shops with the same puid belong to one account: 501 and 503 both use 77, while 502
  // uses 88. del_image_speed is the age in seconds a published picture must reach, and
  // del_local_image = 1 has the local file deleted too. The shop does not become the active one.
  void AddShop(int64_t shop_id, const std::string& cookie, int64_t puid, int64_t del_image_speed,
               int64_t del_local_image) {
    erp_.album().Open(cookie);
    ASSERT_TRUE(
        db_.Insert("fa_shop",
                   {{"shop_id", shop_id}, {"cookie", secrets_->Seal(cookie)}, {"puid", puid}, {"isvalid", int64_t{1}}})
            .ok());
    models::CommonIni ini;
    ini.del_image_speed = del_image_speed;
    ini.del_local_image = del_local_image;
    ASSERT_FALSE(command::SaveRecord(*context_, command::kCommonIni, std::to_string(shop_id),
                                     [&](const auto&) { return models::ToJson(ini); }));
  }

  // One picture under its three names: album_id is what the list holds and delPic sends, file_id
  // is stored as image_url and in IMAGE_DEL_SET, and image_id is the fa_imagetask row, 0 if the
  // insert failed.
  struct Photo {
    std::string album_id;
    std::string file_id;
    int64_t image_id = 0;
  };

  // An uploaded photo of a product in `status`, stamped `age` seconds ago (age < 0: never), that
  // is in the album of `cookie` and in IMAGE_DEL_SET.
  Photo AddPhoto(int64_t shop_id, const std::string& cookie, int status, int64_t age,
                 const std::string& folder = "/nowhere/", const std::string& model = "M",
                 const std::string& name = "") {
    // The counter runs on for the whole test, so each photo gets its own file id and product
    // group: the first is dxm-1.jpg in group 1001.
    const std::string file_id = "dxm-" + std::to_string(++files_) + ".jpg";
    const int64_t group = 1000 + files_;
    const int64_t now = std::time(nullptr);
    EXPECT_TRUE(db_.Insert("fa_producttask", {{"shop_id", shop_id},
                                              {"quote_id", "Q1"},
                                              {"group_id", group},
                                              {"status", int64_t{status}},
                                              {"update_time", age < 0 ? 0 : now - age}})
                    .ok());
    auto image = db_.Insert("fa_imagetask", {{"shop_id", shop_id},
                                             {"quote_id", "Q1"},
                                             {"group_id", group},
                                             {"status", int64_t{models::kImageUploaded}},
                                             {"image_url", file_id},
                                             {"parent_path", folder},
                                             {"xinghaostr", model},
                                             {"localpath", name.empty() ? file_id : name},
                                             {"oldname", model + "-1.jpg"}});
    EXPECT_TRUE(image.ok());
    // Joins the set whatever the product's status, so a picture left unlisted was held back by the
    // check's own look at status and age, not by missing from the set.
    EXPECT_TRUE(kv_.SAdd(command::kImageDelSet, file_id).ok());
    return {erp_.album().Add(cookie, file_id), file_id, image ? static_cast<int64_t>(image->insert_id) : 0};
  }

  // Runs the check directly instead of through the queue. The file id comes first and the album id
  // second, and both are plain strings, so a swap would still compile.
  void Check(const Photo& p) { handlers::ClearImgProcessor(*context_).doCheckImageStatus(p.file_id, p.album_id); }

  // Ids from head to tail, so comparisons with a vector test the order as well as the contents.
  std::vector<std::string> List() {
    std::vector<std::string> ids;
    auto reply = kv_.Command({"LRANGE", command::kDxmDelImageList, "0", "-1"});
    if (reply)
      for (const auto& e : reply->elements) ids.push_back(e.str);
    return ids;
  }
  int64_t HashSize() { return kv_.Command({"HLEN", command::kImageDxmServerHash}).value().integer; }
  bool InDelSet(const Photo& p) { return kv_.SIsMember(command::kImageDelSet, p.file_id).value_or(false); }
  std::vector<std::string> Album(const std::string& cookie = kCookie) {
    std::vector<std::string> ids;
    for (const auto& e : erp_.album().album(cookie)) ids.push_back(e.id);
    return ids;
  }
  // The ids of all delPic calls joined in call order, duplicates kept, so an id sent twice shows
  // up. Calls are recorded whatever the fake answered, so an id here was asked for, not
  // necessarily deleted.
  std::vector<std::string> DeletedIds() {
    std::vector<std::string> ids;
    for (const auto& call : erp_.album().delpic_calls()) ids.insert(ids.end(), call.ids.begin(), call.ids.end());
    return ids;
  }
  // The pending checks that PullServerImagePass queued, decoded. value() makes a payload that
  // cannot be decoded fail the test instead of being passed over.
  std::vector<models::DelImagePayload> QueuedChecks() {
    std::vector<models::DelImagePayload> out;
    platform::queue::Inspector inspector(kv_);
    auto tasks = inspector.ListTasks("del_image", platform::queue::TaskState::Pending);
    if (tasks)
      for (const auto& t : *tasks) out.push_back(models::DecodeDelImagePayload(t.payload).value());
    return out;
  }

  int files_ = 0;
};

TEST_F(AlbumCleanup, OnlyPublishedPicturesOldEnoughAreListedAndEachOnce) {
  struct Case {
    const char* name;
    int status;
    int64_t age;  // seconds since update_time; -1: update_time 0
    bool listed;
  };
  // The shop asks for 600 s, so 300 s is too young and 660 s is due. An update_time of 0 means no
  // publishing time is known; taken as a plain date it would look decades old and be listed at
  // once.
  const Case cases[] = {
      {"published 5 minutes ago, 600 s asked", models::kProductPublished, 300, false},
      {"published 11 minutes ago", models::kProductPublished, 660, true},
      {"update_time 0", models::kProductPublished, -1, false},
      {"refused long ago (a refusal stamps update_time too)", models::kProductQueued, 3600, false},
      {"saved as an ERP draft long ago", models::kProductDrafted, 3600, false},
      {"waiting for photos", models::kProductWaiting, 3600, false},
  };
  for (const auto& c : cases) {
    const Photo p = AddPhoto(kShop, kCookie, c.status, c.age);
    for (int pass = 0; pass < 3; ++pass) Check(p);  // every check pass queues it again
    const auto list = List();
    // Counts this one id rather than comparing the whole list, because the id listed by an earlier
    // case stays there.
    EXPECT_EQ(std::count(list.begin(), list.end(), p.album_id), c.listed ? 1 : 0) << c.name;
    EXPECT_EQ(kv_.HGet(command::kImageDxmServerHash, p.album_id).value().value_or(""),
              c.listed ? std::to_string(p.image_id) : "")
        << c.name;
  }
}

// The pop removes the id from the list only, while the hash entry written by the first Check
// stays. So the hash must not count as proof that a picture is listed, or this one would never be
// deleted.
TEST_F(AlbumCleanup, AnIdTakenByAPassThatDiedIsListedAgain) {
  const Photo p = AddPhoto(kShop, kCookie, models::kProductPublished, 3600);
  Check(p);
  ASSERT_EQ(kv_.LPop(command::kDxmDelImageList).value().value_or(""), p.album_id);  // taken, then the process died
  service::PullServerImagePass(*context_, kShop);
  ASSERT_EQ(QueuedChecks().size(), 1u);
  Check(p);
  // The second Check must find the id already there and leave a single entry.
  Check(p);
  EXPECT_EQ(List(), std::vector<std::string>{p.album_id});
}

TEST_F(AlbumCleanup, CheckPassQueuesOurWaitingPicturesOnly) {
  const Photo listed = AddPhoto(kShop, kCookie, models::kProductPublished, 3600);
  // Ten seconds old against 600 asked: the pass queues it all the same, since age is judged when
  // the check runs, not when it is queued.
  const Photo waiting = AddPhoto(kShop, kCookie, models::kProductPublished, 10);
  erp_.album().Add(kCookie, "someone-elses.jpg");  // on the page, not ours
  Check(listed);
  ASSERT_EQ(List(), std::vector<std::string>{listed.album_id});

  service::PullServerImagePass(*context_, kShop);
  service::PullServerImagePass(*context_, kShop);
  const auto queued = QueuedChecks();
  // Nothing merges equal tasks, so a picture may be checked many times before it is due; that is
  // why Check has to be repeatable.
  ASSERT_EQ(queued.size(), 2u);  // one per pass, only the picture not listed yet
  for (const auto& q : queued) {
    EXPECT_EQ(q.image_id, waiting.album_id);
    EXPECT_EQ(q.image_url, waiting.file_id);
    EXPECT_EQ(q.cmdtype, "check_image");
  }

  erp_.ClearRequests();
  service::PullServerImagePass(*context_, 0);
  service::ClearImagePass(*context_, 0);
  EXPECT_TRUE(erp_.requests().empty());  // no active shop, no ERP call
}

// The stored cookie no longer matches an open album, so the ERP answers with its login page. Read
// as an album without pictures, that page would make ClearYunduanImage report status 1, as it does
// for a truly empty album.
TEST_F(AlbumCleanup, AnExpiredCookieIsNotAnEmptyAlbum) {
  ASSERT_TRUE(db_.Exec("UPDATE fa_shop SET cookie = ? WHERE shop_id = ?", {secrets_->Seal("expired=1"), kShop}).ok());
  AddPhoto(kShop, kCookie, models::kProductPublished, 3600);
  service::PullServerImagePass(*context_, kShop);
  EXPECT_TRUE(QueuedChecks().empty());
  auto answer = Call("ClearYunduanImage");
  EXPECT_EQ(answer["status"], -1);
  EXPECT_EQ(answer["message"], std::string("解析HTML出错: ") + tools::kAlbumLoginPage);
  EXPECT_TRUE(erp_.album().delpic_calls().empty());
}

// Busy and a dropped connection put the ids back in the list; a refusal or an unreadable body
// drops them. Either way the file ids stay in IMAGE_DEL_SET, which lets the next Check list a
// dropped picture again.
TEST_F(AlbumCleanup, EveryDelPicAnswerKeepsEachPictureOnceUntilItIsDeleted) {
  struct Case {
    const char* name;
    DelPicReply reply;
    bool back_in_list;  // else dropped, for the album check to list again
  };
  const Case cases[] = {
      {"2005: try later", DelPicReply::Busy, true},
      {"dropped connection", DelPicReply::Drop, true},
      {"another code", DelPicReply::Refuse, false},
      {"broken body", DelPicReply::BrokenJson, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(kv_.Command({"DEL", command::kDxmDelImageList, command::kImageDxmServerHash}).ok());
    std::vector<Photo> photos;
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
      photos.push_back(AddPhoto(kShop, kCookie, models::kProductPublished, 3600));
      Check(photos.back());
      ids.push_back(photos.back().album_id);
    }
    ASSERT_EQ(List(), ids) << c.name;
    erp_.album().SetDelPicReply(c.reply);
    // The fake's call log grows over all cases, so calls are counted from here.
    const size_t calls_before = erp_.album().delpic_calls().size();
    service::ClearImagePass(*context_, kShop);
    ASSERT_EQ(erp_.album().delpic_calls().size(), calls_before + 1) << c.name;
    EXPECT_EQ(erp_.album().delpic_calls().back().ids, ids) << c.name;
    EXPECT_EQ(List(), c.back_in_list ? ids : std::vector<std::string>{}) << c.name;  // in their order
    for (const auto& p : photos) {
      EXPECT_TRUE(InDelSet(p)) << c.name;  // nothing forgotten
      Check(p);                            // the next album check looks again
    }
    // Ids that were put back must not be doubled by the Check above, and dropped ones must return,
    // so both kinds of case end with the same three.
    EXPECT_EQ(List(), ids) << c.name << ": listed again, once each";

    erp_.album().SetDelPicReply(DelPicReply::Delete);
    service::ClearImagePass(*context_, kShop);
    // The second pass finds an empty list and must send nothing: the total is one call for the
    // case's reply and one for the deletion.
    service::ClearImagePass(*context_, kShop);
    EXPECT_TRUE(List().empty()) << c.name;
    EXPECT_EQ(HashSize(), 0) << c.name;
    for (const auto& p : photos) EXPECT_FALSE(InDelSet(p)) << c.name;
    EXPECT_EQ(erp_.album().delpic_calls().size(), calls_before + 2) << c.name << ": deleted exactly once";
  }
  EXPECT_TRUE(Album().empty());
}

TEST_F(AlbumCleanup, TenPerPassWithTheActiveShopsCookieAndOnlyItsAccountsPictures) {
  // A second account with a picture of its own on the same list.
  AddShop(502, "dxm_i=other-account", 88, 600, 0);
  const Photo foreign = AddPhoto(502, "dxm_i=other-account", models::kProductPublished, 3600);
  // Checked first, so the foreign id stands at the head of the list and is met by the first pass.
  Check(foreign);
  // A second shop of the same account shares the album.
  AddShop(503, "dxm_i=album-owner-2", 77, 600, 0);
  std::vector<std::string> ours;
  for (int i = 0; i < 15; ++i) {
    // Odd photos belong to shop 503 but lie in kCookie's album. The pass must go by account, not
    // by shop id, or these seven would never be deleted for shop 501.
    const Photo p = AddPhoto(i % 2 ? 503 : kShop, kCookie, models::kProductPublished, 3600);
    Check(p);
    ours.push_back(p.album_id);
  }
  service::ClearImagePass(*context_, kShop);
  ASSERT_EQ(erp_.album().delpic_calls().size(), 1u);
  const auto first = erp_.album().delpic_calls().front();
  EXPECT_EQ(first.cookie, kCookie);
  EXPECT_EQ(first.accept, "*/*");
  EXPECT_EQ(first.user_agent.find("Mozilla"), std::string::npos);                  // the client's own agent
  // A pass takes ten ids: the foreign one and nine of ours, so nine are sent. The remaining six go
  // in the second pass, and the third finds only the foreign id.
  EXPECT_EQ(first.ids, std::vector<std::string>(ours.begin(), ours.begin() + 9));  // the foreign id was not sent
  service::ClearImagePass(*context_, kShop);
  service::ClearImagePass(*context_, kShop);
  EXPECT_EQ(DeletedIds(), ours);
  EXPECT_EQ(List(), std::vector<std::string>{foreign.album_id});  // waits for its own account
  EXPECT_EQ(Album("dxm_i=other-account"), std::vector<std::string>{foreign.album_id});

  // Its own shop switched on: deleted with its own cookie.
  service::ClearImagePass(*context_, 502);
  // The pass goes by the shop id it is given: the active shop is still 501 here.
  EXPECT_EQ(erp_.album().delpic_calls().back().cookie, "dxm_i=other-account");
  EXPECT_TRUE(List().empty());
  EXPECT_TRUE(Album("dxm_i=other-account").empty());
}

// The other batch may have named the same folder another way: with a closing "/" typed by the
// seller, or through a link to it. Its file stays while that batch still needs it.
TEST_F(AlbumCleanup, ALocalFileAnotherBatchStillNeedsStays) {
  const fs::path folder = fs::temp_directory_path() / ("quvix-album-" + platform::RandomToken().substr(0, 8));
  const fs::path link = folder.string() + "-link";
  fs::create_directories(folder);
  fs::create_directory_symlink(folder, link);
  const std::string stored = folder.generic_string() + "/";
  const struct {
    const char* name;
    std::string other;
  } cases[] = {
      {"spelled alike", stored},
      {"with a closing slash typed", folder.generic_string() + "//"},
      {"through a link to the folder", link.generic_string() + "/"},
  };
  // The shop is added anew with an age of 0 s, so photos stamped 10 s ago are due at once, and
  // with local deletion on. The old row goes first so that the shop is not there twice.
  ASSERT_TRUE(db_.Exec("DELETE FROM fa_shop WHERE shop_id = ?", {kShop}).ok());
  AddShop(kShop, kCookie, 77, 0, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WritePhoto(folder / "S1" / "S1-1.jpg");
    // The same file in two batches: the second is still being published.
    const Photo first = AddPhoto(kShop, kCookie, models::kProductPublished, 10, stored, "S1", "S1-1.jpg");
    // Same model and file name, but a separate upload with its own album picture; only the
    // spelling of the folder differs between the cases.
    const Photo second = AddPhoto(kShop, kCookie, models::kProductQueued, 10, c.other, "S1", "S1-1.jpg");
    Check(first);
    service::ClearImagePass(*context_, kShop);
    EXPECT_EQ(Album(), std::vector<std::string>{second.album_id});
    // The album picture of the first batch is gone, yet the shared file must stay, as the second
    // product still has to be published from it.
    EXPECT_TRUE(fs::exists(folder / "S1" / "S1-1.jpg"));

    // Status 2 is kProductQueued and 1 is kProductPublished, so no batch needs the file any more
    // and the next pass may delete it.
    ASSERT_TRUE(db_.Exec("UPDATE fa_producttask SET status = 1 WHERE status = 2").ok());
    Check(second);
    service::ClearImagePass(*context_, kShop);
    EXPECT_TRUE(Album().empty());
    // The model's folder goes once its last photo is deleted, but the batch folder itself stays.
    EXPECT_FALSE(fs::exists(folder / "S1"));
    EXPECT_TRUE(fs::is_directory(folder));
  }
  // Removes the link itself, not the folder it points to.
  fs::remove(link);
  fs::remove_all(folder);
}

TEST_F(AlbumCleanup, ClearingTheAlbumKeepsPicturesOfProductsOnTheirWay) {
  EXPECT_EQ(Call("ClearYunduanImage")["status"], 1);  // an empty album

  const Photo queued = AddPhoto(kShop, kCookie, models::kProductQueued, 5);
  const Photo draft_queued = AddPhoto(kShop, kCookie, models::kProductDraftQueued, 5);
  // A listing being sent, or one whose outcome is unknown, may already name its pictures.
  const Photo sending = AddPhoto(kShop, kCookie, models::kProductSending, 5);
  const Photo unknown = AddPhoto(kShop, kCookie, models::kProductDraftUnknown, 5);
  // Only 5 s old where the shop asks for 600: clearing the album by hand does not wait for the
  // age, so this one goes.
  const Photo published = AddPhoto(kShop, kCookie, models::kProductPublished, 5);
  // Has no fa_imagetask row, yet it is deleted as well: unlike the timed clean-up, this method
  // empties the album of pictures the program never uploaded.
  const std::string stranger = erp_.album().Add(kCookie, "uploaded-by-hand.jpg");
  auto answer = Call("ClearYunduanImage");
  EXPECT_EQ(answer["status"], 1) << answer.dump();
  EXPECT_EQ(answer["deleted"], 2);
  EXPECT_EQ(answer["kept"], 4);
  EXPECT_EQ(answer["message"], "操作成功,删除 2 张,保留发布中的产品图片 4 张");
  // Sorted on both sides because the order of the album's entries is not what is tested here.
  auto left = Album();
  std::sort(left.begin(), left.end());
  std::vector<std::string> kept{queued.album_id, draft_queued.album_id, sending.album_id, unknown.album_id};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
  EXPECT_EQ(erp_.album().delpic_calls().back().ids, (std::vector<std::string>{stranger, published.album_id}));

  // Without an active shop there is no cookie to use, so the method must answer with this message.
  command::TheActiveShop().Set(0, "");
  EXPECT_EQ(Call("ClearYunduanImage")["message"], "必须开启一个店铺");
}

}  // namespace
}  // namespace quvix::testing

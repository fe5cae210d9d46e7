/*
 * Drives the shop commands through Call and compares their answers with the rows in fa_shop, the
 * requests the fake ERP received and, for switching, the active shop held in process memory. A
 * shop starts as a placeholder row with shop_id 0; saving a cookie to that row asks the ERP for
 * the account and puts the account's shops in its place. The tests of lists, switching and
 * deletion take the same path first, so the fake account has to be set before the cookie is saved.
 */
#include "integration/app_fixture.h"

namespace quvix::testing {
namespace {

const std::string kCookie = "dxm_i=abc; dxm_t=xyz; JSESSIONID=SECRET123";

class ShopsTest : public AppTest {
 protected:
  // Finds the new row by shop_id 0, the mark of a placeholder, and returns its row id. A failed or
  // empty query gives 0, which is no row's id here.
  int64_t AddPlaceholder() {
    EXPECT_EQ(Call("AddShop", {{"shop_name", ""}, {"shop_type", "0"}})["message"], "添加成功");
    auto rows = db_.Query("SELECT id FROM fa_shop WHERE shop_id = 0");
    return rows && !rows->empty() ? rows->front().Int("id") : 0;
  }
  // The fake ERP knows the account by this exact cookie text; another cookie gets no account. The
  // third shop has a platform name the program does not map, to show what type such a shop gets.
  void GiveAccountThreeShops(const std::string& cookie) {
    erp_.SetAccount(
        cookie,
        fakes::UserInfoReply("seller01", 77,
                             {{101, "店铺A", "PopTemu"}, {102, "店铺B", "shein"}, {103, "店铺C", "unknownplatform"}}));
  }
  // Sorted by shop_id, so indexes 0, 1 and 2 are shops 101, 102 and 103 whatever order the rows
  // were inserted in. A failed query gives an empty list, which callers must not index.
  std::vector<int64_t> ShopRowIds() {
    std::vector<int64_t> ids;
    auto rows = db_.Query("SELECT id FROM fa_shop ORDER BY shop_id");
    if (rows)
      for (const auto& row : *rows) ids.push_back(row.Int("id"));
    return ids;
  }
};

TEST_F(ShopsTest, OnlyOnePlaceholderAtATime) {
  AddPlaceholder();
  auto second = Call("AddShop", {{"shop_name", "x"}, {"shop_type", "0"}});
  EXPECT_EQ(second["status"], -1);
  EXPECT_EQ(second["message"], "请先填充其他店铺数据");
}

TEST_F(ShopsTest, CookieOfAThreeShopAccountReplacesThePlaceholderAndRefreshesLater) {
  int64_t placeholder = AddPlaceholder();
  GiveAccountThreeShops(kCookie);
  // The blanks and the line break around the cookie are part of the test: the stored and the sent
  // text must both equal the bare kCookie.
  auto saved = Call("SaveShopCkData", {{"id", std::to_string(placeholder)}, {"cookie", "  " + kCookie + "\n"}});
  ASSERT_EQ(saved["message"], "操作成功") << saved.dump();
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_shop WHERE id = ?", {placeholder}), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_shop WHERE isvalid = 1 AND account = 'seller01' AND puid = 77"), 3);
  auto types = db_.Query("SELECT shop_type FROM fa_shop ORDER BY shop_id");
  // PopTemu becomes type 2, shein type 5, and the unknown platform falls back to 0 instead of
  // failing the whole import.
  EXPECT_EQ((*types)[0].Int("shop_type"), 2);
  EXPECT_EQ((*types)[1].Int("shop_type"), 5);
  EXPECT_EQ((*types)[2].Int("shop_type"), 0);

  // Stored sealed, opened back to the exact text, sent to the ERP as stored.
  auto stored = db_.Query("SELECT cookie FROM fa_shop LIMIT 1");
  const std::string sealed = stored->front().Text("cookie");
  EXPECT_EQ(sealed.find("SECRET123"), std::string::npos);
  EXPECT_EQ(secrets_->Open(sealed).value_or(""), kCookie);
  EXPECT_EQ(erp_.requests_to("/api/userInfo.json").back().Header("cookie"), kCookie);
  EXPECT_NE(erp_.requests_to("/api/userInfo.json").back().Header("User-Agent").find("Chrome/91.0.4472.124"),
            std::string::npos);

  // Names edited by hand are overwritten by the ERP's on the next paste; the rows stay the same.
  const auto ids = ShopRowIds();
  // The hand edit changes both name and type, so the last count proves that 店铺A and type 2 were
  // written again and not merely left alone.
  ASSERT_EQ(
      Call("SaveShopInfoData", {{"id", std::to_string(ids[0])}, {"shop_name", "改名"}, {"shop_type", "3"}})["message"],
      "操作成功");
  ASSERT_EQ(Call("SaveShopCkData", {{"id", std::to_string(ids[0])}, {"cookie", kCookie}})["message"], "操作成功");
  // Equal ids mean the refresh updated the rows in place; deleting and inserting them again would
  // give new ids.
  EXPECT_EQ(ShopRowIds(), ids);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_shop WHERE shop_name = '店铺A' AND shop_type = 2 AND update_time > 0"),
            1);
}

TEST_F(ShopsTest, PastedCookieTableBecomesAHeader) {
  int64_t placeholder = AddPlaceholder();
  GiveAccountThreeShops("a=1; b=2");
  // The lines are read in pairs, name then value, with blanks trimmed: a and 1, b and 2. The fifth
  // line has no partner and is left out, giving "a=1; b=2".
  auto saved = Call("SaveShopCkData", {{"id", std::to_string(placeholder)}, {"cookie", "a\n1\n b \n 2\ndropped"}});
  ASSERT_EQ(saved["message"], "操作成功") << saved.dump();
  EXPECT_EQ(erp_.requests_to("/api/userInfo.json").back().Header("cookie"), "a=1; b=2");

  // The first two cannot be turned into a header at all. The third is well formed but belongs to
  // no account in the fake ERP, so it gets the other message.
  const struct {
    const char* pasted;
    const char* message;
  } refused[] = {{"   \n\t", "cookie不能为空或cookie格式错误"},
                 {"lonely", "cookie不能为空或cookie格式错误"},
                 {"x=1; y=2", "ck校验失败，请重新导入"}};
  for (const auto& r : refused) {
    auto answer = Call("SaveShopCkData", {{"id", std::to_string(ShopRowIds()[0])}, {"cookie", r.pasted}});
    EXPECT_EQ(answer["status"], -1) << r.pasted;
    EXPECT_EQ(answer["message"], r.message) << r.pasted;
  }
}

TEST_F(ShopsTest, ListsNeverCarryTheCookie) {
  GiveAccountThreeShops(kCookie);
  // AddPlaceholder runs while the arguments are being built, so the row exists before the cookie
  // is saved to it.
  Call("SaveShopCkData", {{"id", std::to_string(AddPlaceholder())}, {"cookie", kCookie}});
  auto page = Call("FetchShopList", {{"currentPage", "1"}, {"pageSize", "2"}});
  ASSERT_EQ(page["status"], 1);
  // The total counts all three shops, while the page holds two of them.
  EXPECT_EQ(page["total"], 3);
  EXPECT_EQ(page["data"].size(), 2u);
  for (const auto& shop : page["data"]) EXPECT_EQ(shop["cookie"], "");
  EXPECT_EQ(page.dump().find("SECRET123"), std::string::npos);
  auto switched = Call("UpdateShopUsedStatus", {{"id", std::to_string(ShopRowIds()[0])}, {"isnowused", "1"}});
  EXPECT_EQ(switched.dump().find("SECRET123"), std::string::npos);
  EXPECT_EQ(switched.dump().find("qv1:"), std::string::npos);
  // With two rows a page, page 3 would start at the fifth row of three: an error, not an empty
  // list.
  EXPECT_EQ(Call("FetchShopList", {{"currentPage", "3"}, {"pageSize", "2"}})["message"], "操作失败2");
}

TEST_F(ShopsTest, SwitchingShopsOnAndOff) {
  GiveAccountThreeShops(kCookie);
  Call("SaveShopCkData", {{"id", std::to_string(AddPlaceholder())}, {"cookie", kCookie}});
  const auto ids = ShopRowIds();
  auto on = Call("UpdateShopUsedStatus", {{"id", std::to_string(ids[1])}, {"isnowused", "1"}});
  ASSERT_EQ(on["message"], "操作成功");
  EXPECT_EQ(on["data"].size(), 3u);
  // The id is selected under the name n, so Count returns the id itself and the check names the
  // shop as well as the flag.
  EXPECT_EQ(Count("SELECT id AS n FROM fa_shop WHERE isnowused = 1"), ids[1]);
  EXPECT_EQ(command::TheActiveShop().id(), 102);
  EXPECT_EQ(command::TheActiveShop().name(), "店铺B");
  auto active = Call("LoadShopData");
  EXPECT_EQ(active["data"]["shop_id"], 102);

  // A shop that is not logged in: nothing is active, yet the active id is taken.
  ASSERT_TRUE(db_.Exec("UPDATE fa_shop SET isvalid = 0 WHERE id = ?", {ids[2]}).ok());
  // The call succeeds and clears the flag of the shop that was on, but sets none for this one. The
  // active shop in memory still moves to 103, so memory and table differ here on purpose.
  ASSERT_EQ(Call("UpdateShopUsedStatus", {{"id", std::to_string(ids[2])}, {"isnowused", "1"}})["status"], 1);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_shop WHERE isnowused = 1"), 0);
  EXPECT_EQ(command::TheActiveShop().id(), 103);
  EXPECT_EQ(Call("LoadShopData")["message"], "请启用要操作的店铺");

  ASSERT_EQ(Call("UpdateShopUsedStatus", {{"id", std::to_string(ids[0])}, {"isnowused", "1"}})["status"], 1);
  ASSERT_EQ(Call("UpdateShopUsedStatus", {{"id", std::to_string(ids[0])}, {"isnowused", "0"}})["status"], 1);
  // Switching the active shop off puts the id in memory back to 0.
  EXPECT_EQ(command::TheActiveShop().id(), 0);
  EXPECT_EQ(Call("UpdateShopUsedStatus", {{"id", "999999"}, {"isnowused", "1"}})["message"], "账号不存在");
}

TEST_F(ShopsTest, DeleteTakesTheShopsDraftGoodsAndTemplatesAlong) {
  GiveAccountThreeShops(kCookie);
  Call("SaveShopCkData", {{"id", std::to_string(AddPlaceholder())}, {"cookie", kCookie}});
  // A second row for shop 101. Deleting by the row id of the first must remove this one too, since
  // the deletion goes by shop_id.
  ASSERT_TRUE(db_.Insert("fa_shop", {{"shop_id", int64_t{101}}, {"shop_name", std::string("同店第二行")}}).ok());
  // Shop 102 gets the same rows as 101, so a deletion that reaches too far shows up in its count.
  for (int64_t shop : {101, 102}) {
    ASSERT_TRUE(db_.Insert("fa_productbox", {{"shop_id", shop}, {"goods_id", std::string("g")}}).ok());
    ASSERT_TRUE(db_.Insert("fa_size_mb", {{"shop_id", shop}, {"mblx", int64_t{1}}}).ok());
  }
  ASSERT_TRUE(kv_.SAdd("GOODS_ID_SET:101", "g").ok());
  EXPECT_EQ(Call("DeleteShop", {{"id", std::to_string(ShopRowIds()[0])}})["message"], "操作成功");
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_shop WHERE shop_id = 101"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_productbox WHERE shop_id = 101"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_size_mb WHERE shop_id = 101"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) AS n FROM fa_productbox WHERE shop_id = 102"), 1);
  auto ttl = kv_.Command({"PTTL", "GOODS_ID_SET:101"});
  EXPECT_LE(ttl->integer, 1000);
  EXPECT_EQ(Call("DeleteShop", {{"id", "0"}})["message"], "id 不能为0");
  // Text that is not a number is treated like id 0.
  EXPECT_EQ(Call("DeleteShop", {{"id", "abc"}})["message"], "id 不能为0");
}

TEST_F(ShopsTest, ActiveShopNameIsShortenedToFifteenBytes) {
  // The cut starts at 15 bytes, not above: 15 letters already get the dots, 14 stay as they are.
  // In the last case "ab" and four characters take 2 + 4 * 3 = 14 bytes, and a fifth would end at
  // 17, so the name is cut at 14.
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"abcdefghijklmnopqrst", "abcdefghijklmno..."},
      {"abcdefghijklmno", "abcdefghijklmno..."},
      {"abcdefghijklmn", "abcdefghijklmn"},
      {"店铺名称很长的店", "店铺名称很..."},  // 24 bytes: five whole characters fit in 15
      {"ab店铺名称很长", "ab店铺名称..."},    // the cut falls inside a character: back off
  };
  for (const auto& c : cases) {
    // With the table emptied, the row inserted next is the one active shop LoadShopData can find.
    ASSERT_TRUE(db_.Exec("DELETE FROM fa_shop").ok());
    ASSERT_TRUE(db_.Insert("fa_shop", {{"shop_id", int64_t{5}},
                                       {"shop_name", c.name},
                                       {"isvalid", int64_t{1}},
                                       {"isnowused", int64_t{1}},
                                       {"cookie", secrets_->Seal("c=1")}})
                    .ok());
    EXPECT_EQ(Call("LoadShopData")["data"]["shop_name"], c.shown) << c.name;
  }
}

}  // namespace
}  // namespace quvix::testing

// What the template and quote stores promise their callers beyond the screens: the publish
// worker's sets, the intake's "already known" check, the first quote row, and a template choice
// that never reaches another shop's goods.
#include <optional>

#include "integration/quote_fixture.h"
#include "store/draft_template_apply.h"
#include "store/quote_store.h"
#include "store/template_store.h"

namespace quvix::testing {
namespace {

// Template rows are written through the store's own AddTemplate, so the tests exercise its writing
// as well as its reading. Goods rows go straight into the table, because only their ids and later
// state matter here.
class TemplateStoreTest : public QuoteTest {
 protected:
  // The replaced text is the content plus "!", so a store that swapped or dropped one of the two
  // columns would be noticed. The ASSERT ends only this helper when it fails, not the calling
  // test.
  void AddTemplate(int64_t shop_id, int64_t mblx, const std::string& content, int64_t status = 1, int64_t imagelx = 0,
                   const std::string& quote_id = "") {
    models::NewTemplate t;
    t.shop_id = shop_id;
    t.mblx = mblx;
    t.imagelx = imagelx;
    t.template_content = content;
    t.replaced_content = content + "!";
    t.status = status;
    t.quote_id = quote_id;
    ASSERT_TRUE(store::AddTemplate(db_, t).ok());
  }
  // Goods start at step_status 3 while an applied choice leaves 1, which makes a touched row
  // distinguishable from an untouched one. A failed insert gives id 0.
  int64_t AddGoods(int64_t shop_id) {
    auto added = db_.Insert("fa_productbox", {{"shop_id", shop_id}, {"step_status", int64_t{3}}});
    return added ? static_cast<int64_t>(added->insert_id) : 0;
  }
};

TEST_F(TemplateStoreTest, PublishSetsTakeTheShopsActiveRowsOfOneKindOldestFirst) {
  constexpr int64_t kSku = 3, kSkc = 5;
  AddTemplate(1, kSku, "a");
  AddTemplate(1, kSku, "off", 0);
  AddTemplate(2, kSku, "other shop");
  AddTemplate(1, kSku, "b");
  AddTemplate(1, kSkc, "q1", 1, 0, "Q1");
  AddTemplate(1, kSkc, "q2", 1, 0, "Q2");
  // Without a quote id the filter leaves that column unrestricted: kind kSkc for shop 1 gives q1
  // and q2, while "Q2" narrows it to q2. "Q3" matches nothing, which must be a successful call
  // with an empty list.
  const auto filter = [](int64_t shop_id, int64_t mblx, std::optional<std::string> quote_id = std::nullopt) {
    models::TemplateFilter f;
    f.shop_id = shop_id;
    f.mblx = mblx;
    f.status = 1;
    f.quote_id = std::move(quote_id);
    return f;
  };
  const struct {
    models::TemplateFilter filter;
    std::vector<std::string> want;
  } cases[] = {
      {filter(1, kSku), {"a", "b"}},   {filter(2, kSku), {"other shop"}}, {filter(1, kSkc, "Q2"), {"q2"}},
      {filter(1, kSkc), {"q1", "q2"}}, {filter(1, kSkc, "Q3"), {}},
  };
  for (const auto& c : cases) {
    auto pairs = store::TemplatePairs(db_, c.filter);
    ASSERT_TRUE(pairs.ok()) << pairs.error();
    std::vector<std::string> got;
    for (const auto& p : *pairs) {
      got.push_back(p.content);
      EXPECT_EQ(p.replaced, p.content + "!");
    }
    // Comparing whole vectors also checks the order. For shop 1 and kSku the inserts were a, off,
    // b; "off" has status 0, so a then b remains.
    EXPECT_EQ(got, c.want) << c.filter.shop_id << "/" << c.filter.mblx;
  }
}

// The picture-order row is stored with imagelx 1. It is found when 1 is asked for or when no
// imagelx is given, but not for 2, although its content is equal.
TEST_F(TemplateStoreTest, KnownContentMatchesThePictureSetOnlyWhenAsked) {
  constexpr int64_t kQuote = 1, kPictureOrder = 2;
  AddTemplate(1, kQuote, "Q1");
  AddTemplate(1, kPictureOrder, "1#2#3", 1, 1);
  const struct {
    int64_t shop_id, mblx;
    std::string content;
    std::optional<int64_t> imagelx;
    bool want;
  } cases[] = {
      {1, kQuote, "Q1", std::nullopt, true},          {2, kQuote, "Q1", std::nullopt, false},
      {1, kQuote, "Q2", std::nullopt, false},         {1, kPictureOrder, "1#2#3", int64_t{1}, true},
      {1, kPictureOrder, "1#2#3", int64_t{2}, false}, {1, kPictureOrder, "1#2#3", std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto known = store::HasTemplateWithContent(db_, c.shop_id, c.mblx, c.content, c.imagelx);
    ASSERT_TRUE(known.ok()) << known.error();
    EXPECT_EQ(*known, c.want) << c.shop_id << "/" << c.mblx << "/" << c.content;
  }
}

// Two shops hold a row for the same quote id, and the lookups take no shop. The answer must
// therefore come from shop 7's row, added first, even after shop 8's row is updated.
TEST_F(TemplateStoreTest, AQuoteIsReadFromItsFirstRowWhicheverShopPulledIt) {
  ASSERT_TRUE(store::AddQuote(db_, "Q1", 7, {{"optionvalue", std::string("first")}}, 100).ok());
  ASSERT_TRUE(store::AddQuote(db_, "Q1", 8, {{"optionvalue", std::string("second")}}, 101).ok());
  // An update names its shop: the other shop's row stays.
  ASSERT_TRUE(store::UpdateQuote(db_, "Q1", 8, {{"optionvalue", std::string("second, again")}}).ok());

  auto quote = store::FindQuote(db_, "Q1");
  ASSERT_TRUE(quote.ok() && quote->has_value());
  EXPECT_EQ((*quote)->shop_id, 7);
  EXPECT_EQ((*quote)->optionvalue, "first");
  auto options = store::QuoteOptionValue(db_, "Q1");
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(*options, std::optional<std::string>("first"));

  // Each fallback is the opposite of the expected answer, so a call that fails cannot pass. An
  // unknown quote is a successful call that holds no value, not an error.
  EXPECT_EQ(store::QuoteKnown(db_, "Q1").value_or(false), true);
  EXPECT_EQ(store::QuoteKnown(db_, "Q9").value_or(true), false);
  EXPECT_EQ(store::FindQuote(db_, "Q9").value_or(models::Quote{}), std::nullopt);
  EXPECT_EQ(store::QuoteOptionValue(db_, "Q9").value_or("x"), std::nullopt);
}

TEST_F(TemplateStoreTest, ATemplateChoiceReachesOnlyTheNamedGoodsOfTheShop) {
  const struct {
    const char* name;
    bool all;
    bool name_other_shops_row;
    std::vector<bool> want;  // mine1, mine2, theirs
  } cases[] = {
      {"every row of the shop", true, false, {true, true, false}},
      {"one named row", false, false, {true, false, false}},
      {"another shop's row named", false, true, {true, false, false}},
      {"an empty list", false, false, {false, false, false}},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty table with fresh goods, so a choice applied in an earlier
    // case cannot count in a later one.
    ASSERT_TRUE(db_.Exec("DELETE FROM fa_productbox").ok());
    const int64_t mine1 = AddGoods(1), mine2 = AddGoods(1), theirs = AddGoods(2);
    std::vector<int64_t> ids;
    // The case's name doubles as a switch here: renaming "an empty list" would put mine1 into the
    // list and change what the case tests.
    if (std::string(c.name) != "an empty list") ids.push_back(mine1);
    if (c.name_other_shops_row) ids.push_back(theirs);
    const models::DraftTemplateChoice choice{11, 22, 33};
    // No list at all means every row of shop 1, while an empty list means no row. When the list
    // holds mine1 and theirs, the shop argument still keeps shop 2's row out.
    ASSERT_TRUE(store::ApplyDraftTemplateChoice(db_, 1, c.all ? std::nullopt : std::optional(ids), choice, 500).ok());
    const int64_t rows[] = {mine1, mine2, theirs};
    for (size_t i = 0; i < 3; ++i) {
      // The count is 1 only if all three template ids, the step status and the update time were
      // written together, so a partly updated row counts as not chosen.
      const int64_t chosen = Count(
          "SELECT COUNT(*) AS n FROM fa_productbox WHERE id = ? AND sizemb_id = 11 AND productmb_id = 22 AND "
          "quotemb_id = 33 AND step_status = 1 AND update_time = 500",
          {rows[i]});
      EXPECT_EQ(chosen == 1, c.want[i]) << c.name << " row " << i;
    }
  }
}

}  // namespace
}  // namespace quvix::testing

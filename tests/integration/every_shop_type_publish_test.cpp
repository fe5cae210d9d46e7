// Every shop type lists its models: a shop of that type, its quote, a batch of two models with
// three photos each, through the real program to one listing per model at the type's endpoint.
#include "integration/seller_desk.h"

namespace quvix::testing {
namespace {

using namespace std::chrono_literals;

// One row per shop type. The test body has no branch on the platform name: whatever differs
// between types is carried here, so a new type needs only another row in the table below.
struct ShopTypeCase {
  const char* name;
  const char* platform;
  // For shein and ozon this equals listing_path, so one address serves both the quote and the new
  // listing.
  const char* quote_path;
  const char* quote_fixture;
  const char* listing_path;
  const char* entry_name;
  const char* title_key;  // where the listing carries the product title
  const char* carousel;
  const char* sizes;
  // Drives three things that must agree: the setting given to PrepareShop, the final task status
  // (11 for a draft, 1 otherwise) and the op sent with the listing ("1" for a draft, "2"
  // otherwise).
  bool draft;
};

class EveryShopTypePublishes : public ::testing::TestWithParam<ShopTypeCase> {};

TEST_P(EveryShopTypePublishes, OneListingPerModelAtItsEndpoint) {
  const ShopTypeCase& c = GetParam();
  SellerDesk desk;
  desk.SellOn(c.platform, c.quote_path, c.quote_fixture);
  // Shein colour blocks come from the fixed-image library.
  ASSERT_TRUE(desk.db().Exec("DELETE FROM fa_image_system_mb").ok());
  // The table was emptied first, so this row is the only block image there is to choose. It is
  // inserted for every type, which keeps the setup the same for all.
  ASSERT_TRUE(desk.db()
                  .Insert("fa_image_system_mb", {{"shop_id", SellerDesk::kShopId},
                                                 {"mblx", int64_t{21}},
                                                 {"image_url", "https://blocks/red.jpg"},
                                                 {"status", int64_t{1}}})
                  .ok());
  desk.PrepareShop(Host::Aggregate, 1, c.draft);
  TempFolder batch;
  const fs::path photos =
      MakePhotoFolder(batch.path() / "photos", {{"B1", NumberedPhotos("B1", 3)}, {"B2", NumberedPhotos("B2", 3)}});
  // Each title ends in its model number, so the titles received at the end show which models were
  // listed.
  const fs::path sheet = WriteSheet(batch.path() / "titles.xlsx", {{"B1", "春季新款 B1"}, {"B2", "春季新款 B2"}});

  auto answer = desk.Publish(photos, sheet, c.carousel, c.sizes);
  ASSERT_EQ(answer["message"], "数据提交成功") << answer.dump();
  ASSERT_TRUE(desk.WaitForListings(2, 60s)) << desk.server().Output();
  const auto until = std::chrono::steady_clock::now() + 20s;
  const int settled = c.draft ? 11 : 1;
  // A listing can arrive before its task row reaches the final status, so the rows are polled as
  // well. Running out of time does not fail here: the loop just ends and the count below reports
  // it with the server's output.
  while (desk.Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status = ?", {int64_t{settled}}) < 2 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(100ms);

  EXPECT_EQ(desk.Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status = ?", {int64_t{settled}}), 2)
      << desk.server().Output();
  const auto listings = desk.erp().listings();
  ASSERT_EQ(listings.size(), 2u);
  // Two listings in total and two at this path together mean that none went to another endpoint.
  EXPECT_EQ(desk.erp().listings_at(c.listing_path).size(), 2u);
  // A set drops duplicates, so the same model listed twice would leave one title and fail the
  // comparison, even though the count of two was right.
  std::set<std::string> titles;
  for (const auto& received : listings) {
    EXPECT_EQ(received.entry_name, c.entry_name);
    EXPECT_EQ(received.op, c.draft ? "1" : "2");
    const auto listing = received.Listing();
    ASSERT_TRUE(listing.is_object()) << received.listing;
    // A listing without the key adds an empty string, which the expected set does not contain.
    titles.insert(listing.value(c.title_key, ""));
  }
  EXPECT_EQ(titles, (std::set<std::string>{"春季新款 B1", "春季新款 B2"}));
}

// The name field becomes the suffix of the test name. GoogleTest wants these unique and made of
// letters, digits and underscores, hence "tiktok_choice".
INSTANTIATE_TEST_SUITE_P(
    ShopTypes, EveryShopTypePublishes,
    ::testing::Values(
        ShopTypeCase{"temu", "pddkj", "/api/pddkjProduct/quoteEdit.json", "temu.json",
                     "/api/pddkjProduct/gjg6m6l1q61.json", "choiceSave.txt", "productName", "2#1", "1#1#1#1", false},
        ShopTypeCase{"aliexpress", "smt", "/api/choiceProduct/quoteEdit.json", "smt.json",
                     "/api/choiceProduct/add.json", "choiceSave.txt", "subject", "1#2|3|2", "1#2#3", true},
        ShopTypeCase{"shein", "shein", "/api/sheinProduct/add.json", "shein.json", "/api/sheinProduct/add.json",
                     "choiceSave.txt", "name", "1F2S1|3F1S1", "1#2#3", false},
        ShopTypeCase{"tiktok", "tiktok", "/api/tiktokProduct/quoteEdit.json", "tiktok.json",
                     "/api/tiktokProduct/add.json", "choiceSave.txt", "productName", "2#1", "1#2", false},
        ShopTypeCase{"tiktok_choice", "tkchoice", "/api/tiktokChoiceProduct/quoteEdit.json", "tkchoice.json",
                     "/api/tiktokChoiceProduct/add.json", "choiceSave.txt", "productNameZh", "1#2|3", "1#2", true},
        ShopTypeCase{"mercado", "mercado", "/api/mercadoGlobalProduct/quoteEdit.json", "mercado.json",
                     "/api/mercadoGlobalProduct/add.json", "mercadoSave.txt", "title", "2#1", "1#2", false},
        ShopTypeCase{"shopee", "shopeeglobal", "/api/shopeeGlobalProduct/quoteEdit.json", "shopee.json",
                     "/api/shopeeGlobalProduct/add.json", "shopeeGlobalSave.txt", "itemName", "2#1", "3#1", true},
        ShopTypeCase{"ozon", "ozon", "/api/ozonProduct/add.json", "ozon.json", "/api/ozonProduct/add.json",
                     "ozonSave.txt", "name", "2#1#3|3#2", "1", false}),
    [](const ::testing::TestParamInfo<ShopTypeCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quvix::testing

// The draft box's request shapes: the draft-list form of each shop type, the vendor path of a
// method name, and when a vendor reply counts as a listing.
#include <gtest/gtest.h>

#include "tools/draft_list.h"
#include "tools/draft_vendor.h"

namespace quvix::tools {
namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

// DraftListForm puts shopId, pageNo and pageSize first and then the fields of the shop type. Type
// 1 needs sortValue 0 where types 2 and 4 need 2, and type 3 sends none, so a form cannot be
// carried over from one type to another.
TEST(DraftListForm, EachShopTypeHasItsPathRefererAndFields) {
  const struct {
    int shop_type;
    const char* path;
    const char* referer;
    // Forms are compared as lists, so the order of the fields counts as well as their values.
    Form extra;  // after shopId, pageNo and pageSize
  } cases[] = {
      {1,
       "/api/pddkjProduct/pageList.json",
       "/web/temu/choiceTemuList/draft?dxmState=draft&ll=undefined",
       {{"dxmState", "draft"},
        {"dxmOfflineState", "waitPublish"},
        {"searchType", "0"},
        {"searchValue", ""},
        {"sortName", "2"},
        {"sortValue", "0"},
        {"fullCid", ""},
        {"shopGroupId", ""}}},
      {3,
       "/api/localTemuProduct/pageList.json",
       "/web/localTemu/draft?dxmState=draft&ll=undefined",
       {{"dxmState", "draft"},
        {"dxmOfflineState", ""},
        {"searchType", "0"},
        {"searchValue", ""},
        {"sortName", "2"},
        {"fullCid", ""},
        {"productSearchType", ""}}},
      {4,
       "/api/choiceProduct/pageList.json",
       "/web/smtChoice/draft",
       {{"dxmState", "draft"},
        {"searchType", "2"},
        {"searchValue", ""},
        {"sortName", "2"},
        {"sortValue", "2"},
        {"fullCid", ""},
        {"productSearchType", "1"},
        {"productType", ""}}},
      {2,
       "/api/popTemuProduct/pageList.json",
       "/web/popTemu/pageList/draft",
       {{"dxmState", "draft"},
        {"searchType", "0"},
        {"searchValue", ""},
        {"sortName", "2"},
        {"sortValue", "2"},
        {"fullCid", ""},
        {"productSearchType", "1"},
        {"productType", ""},
        {"site", "0"}}},
  };
  for (const auto& c : cases) {
    // Type 13 shares the form of type 2, so that row runs as 2 and then 13; the other rows just
    // run twice with their own type.
    for (int other : {c.shop_type, c.shop_type == 2 ? 13 : c.shop_type}) {
      DraftListRequest request = DraftListForm(other, 42, 3, kDraftPageSize);
      EXPECT_EQ(request.path, c.path);
      EXPECT_EQ(request.referer, c.referer);
      Form expected = {{"shopId", "42"}, {"pageNo", "3"}, {"pageSize", "300"}};
      expected.insert(expected.end(), c.extra.begin(), c.extra.end());
      EXPECT_EQ(request.form, expected) << other;
    }
  }
}

// An empty method becomes demo for types 2, 4 and 5, with a last segment of its own for type 4,
// while type 3 has no such default and is refused. A name with a slash, a percent sign or a space
// is refused too, since it goes into the URL path as it stands and could otherwise change that
// path.
TEST(VendorPath, MethodNamesAreOnePathSegmentAndEmptyOnesFallBack) {
  const struct {
    int shop_type;
    const char* method;
    const char* path;  // nullptr: refused
  } cases[] = {
      {1, "m1", "/index.php/api/m1/applymoban_remote"},
      {2, "", "/index.php/api/demo/applymoban_remote"},
      {3, "local_3-x", "/index.php/api/local_3-x/applymoban_remote"},
      {3, "", nullptr},
      {4, "", "/index.php/api/demo/applymoban_remote_type4"},
      {4, "smt", "/index.php/api/smt/applymoban_remote"},
      {5, "", "/index.php/api/demo/applymoban_remote"},
      {1, "../admin", nullptr},
      {1, "a/b", nullptr},
      {2, "m%2F", nullptr},
      {4, "x y", nullptr},
  };
  for (const auto& c : cases) {
    auto path = VendorPath(c.shop_type, c.method);
    if (c.path) EXPECT_EQ(path.value_or(""), c.path) << c.shop_type << " " << c.method;
    else EXPECT_FALSE(path.ok()) << c.shop_type << " " << c.method;
  }
}

// The status, the length and the content all count: 201 passes like 200, a 500 fails even with a
// good body, and an error object fails although it is valid JSON and long enough.
TEST(JudgeVendorReply, OnlyATwoHundredJsonListingOfTenBytesOrMoreIsAccepted) {
  const struct {
    long status;
    std::string body;
    // False stands for whatever verdict is not Listing; which one it is goes unchecked.
    bool listing;
  } cases[] = {
      {200, R"({"a":1234})", true},  // exactly 10 bytes
      {200, R"({"a":123})", false},  // 9 bytes
      {200, R"({"error":"ThrowableError at line 3"})", false},
      {500, "<html><body>500 Internal Server Error</body></html>", false},
      {500, R"({"listing":"looks fine"})", false},
      {200, "<html>a page of more than ten bytes</html>", false},
      {201, R"({"listing":true})", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JudgeVendorReply(c.status, c.body).verdict == VendorVerdict::Listing, c.listing)
        << c.status << " " << c.body;
}

}  // namespace
}  // namespace quvix::tools

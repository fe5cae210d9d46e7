// SKU and SKC codes, title placeholders, option pairs and description HTML.
#include "tools/listing_text.h"

#include <gtest/gtest.h>

namespace quvix::tools {
namespace {

// An empty want means that no rule applied and no code comes back, not that the template is
// returned unchanged.
struct SkuCase {
  const char* moban;
  const char* xinghao;
  const char* nick;
  const char* want;
};

// The digit after the mark picks a part of the model split at its dash: "A12-34" gives A12 for 1
// and 34 for 2. The part rules need exactly two parts, so "A12" and "A-B-C" both give nothing. A
// nickname containing $$$$$ wraps the template instead: "X$$$$$Y" around "RED-S" gives "XRED-SY".
TEST(GetNewSkuByMoban, Rules) {
  const SkuCase cases[] = {
      {"#####-RED", "A12", "", "A12-RED"},
      {"#####1-S", "A12-34", "", "A12-S"},
      {"#####1-S", "A12", "", ""},
      {"K-#####2", "A12-34", "", "K-34"},
      {"K-#####2", "A-B-C", "", ""},
      {"RED-S", "A12", "X$$$$$Y", "XRED-SY"},
      {"RED-S", "A12", "", ""},
      {"#####1-#####2", "AB-12", "", "AB-#####2"},  // only the first rule applies
      {"#####1/#####1", "AB--12", "", "AB/AB"},     // a doubled dash still gives two parts
      {"#####2", " AB - 12 ", "", "12"},            // parts are trimmed
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetNewSkuByMoban(c.moban, c.xinghao, c.nick), c.want) << c.moban << " / " << c.xinghao;
}

// The same rules with XXXXX in place of ##### and YYYYY in place of $$$$$. The last case holds
// both Temu marks and still gives nothing.
TEST(GetNewSkuByMoban, AliExpressPlaceholders) {
  const SkuCase cases[] = {
      {"XXXXX-RED", "A12", "", "A12-RED"}, {"XXXXX1-S", "A12-34", "", "A12-S"}, {"K-XXXXX2", "A12-34", "", "K-34"},
      {"RED", "A12", "PYYYYY", "PRED"},    {"#####-RED", "A12", "$$$$$", ""},  // the Temu marks mean nothing here
  };
  for (const auto& c : cases) EXPECT_EQ(GetNewSkuByMoban_smt(c.moban, c.xinghao, c.nick), c.want) << c.moban;
}

// Without part rules the digit is ordinary text: "#####1-S" with "A12-34" becomes "A12-34"
// followed by "1-S".
TEST(GetNewSkcByMoban, OnlyWholeModelAndNickname) {
  const SkuCase cases[] = {
      {"#####-RED", "A12", "", "A12-RED"},
      {"#####1-S", "A12-34", "", "A12-341-S"},  // no part rule: the "#####" of "#####1" takes the whole model
      {"RED", "A12", "X$$$$$", "XRED"},
      {"RED", "A12", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetNewSkcByMoban(c.moban, c.xinghao, c.nick), c.want) << c.moban;
}

TEST(ReplaceTitile, FillsPlaceholderWithShuffledWords) {
  // The seed makes runs repeatable, but the order a shuffle gives can differ between standard
  // libraries, so both orders are accepted.
  std::mt19937_64 rng(7);
  std::vector<std::string> words{"Red", "Blue"};
  std::string out = ReplaceTitile(words, "Summer hat #####", rng);
  EXPECT_TRUE(out == "Summer hat Red/Blue/" || out == "Summer hat Blue/Red/") << out;
  EXPECT_EQ(out, "Summer hat " + words[0] + "/" + words[1] + "/");  // the caller keeps the shuffled order
}

TEST(ReplaceTitile, EdgeCases) {
  std::mt19937_64 rng(1);
  std::vector<std::string> none;
  // With no words the mark is still removed, which leaves the two spaces that stood around it.
  EXPECT_EQ(ReplaceTitile(none, "Hat ##### new", rng), "Hat  new");

  std::vector<std::string> kept{"a", "b", "c"};
  EXPECT_EQ(ReplaceTitile(kept, "No mark", rng), "No mark");
  // A title without the mark must also leave the caller's list unshuffled.
  EXPECT_EQ(kept, (std::vector<std::string>{"a", "b", "c"}));

  // Only the first placeholder is filled.
  std::vector<std::string> one{"W"};
  EXPECT_EQ(ReplaceTitile(one, "##### and #####", rng), "W/ and #####");
}

TEST(ReplaceTitile, ByteLimitCountsUtf8Bytes) {
  std::mt19937_64 rng(3);
  // Title of 200 bytes leaves 50: a word fits while joined + word + 2 <= 50.
  const std::string title = std::string(195, 'x') + "#####";
  // 48 + 2 is exactly 50, so the word fits. One more byte makes 51, and the word is dropped whole
  // rather than cut.
  std::vector<std::string> exact{std::string(48, 'a')};
  EXPECT_EQ(ReplaceTitile(exact, title, rng), std::string(195, 'x') + std::string(48, 'a') + "/");
  std::vector<std::string> over{std::string(49, 'a')};
  EXPECT_EQ(ReplaceTitile(over, title, rng), std::string(195, 'x'));
  // "红" is three bytes: 16 of them (48 bytes) fit, 17 do not.
  std::string red16, red17;
  // Counting characters would let 17 through, as 17 + 2 is far below 50. In bytes it is 51 + 2 =
  // 53, too many, while 16 give 48 + 2 = 50.
  for (int i = 0; i < 16; ++i) red16 += "红";
  red17 = red16 + "红";
  std::vector<std::string> cjk{red17};
  EXPECT_EQ(ReplaceTitile(cjk, title, rng), std::string(195, 'x'));
  std::vector<std::string> cjk_fit{red16};
  EXPECT_EQ(ReplaceTitile(cjk_fit, title, rng), std::string(195, 'x') + red16 + "/");
  // Over-long titles take no words.
  std::vector<std::string> small{"a"};
  // The mark disappears even when there is no room for a word.
  EXPECT_EQ(ReplaceTitile(small, std::string(300, 'y') + "#####", rng), std::string(300, 'y'));
}

TEST(GetAllValues, TwoMembersBothWays) {
  // The number 42 is written as plain text, and the second string holds the same two values in
  // reverse for callers that need the other order.
  auto pair = GetAllValues(R"({"color":"Red","size":42})");
  ASSERT_TRUE(pair.ok()) << pair.error();
  EXPECT_EQ(pair->first, "Red|42");
  EXPECT_EQ(pair->second, "42|Red");
}

// The flag marks an object with the wrong number of members, which has its own fixed message. The
// array has two elements but is not an object, so it must fail with a different message, as must
// text that does not parse.
TEST(GetAllValues, Failures) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"a":"1"})", true},
      {R"({"a":"1","b":"2","c":"3"})", true},
      {R"(["a","b"])", false},
      {"not json", false},
  };
  for (const auto& [text, wrong_count] : cases) {
    auto r = GetAllValues(text);
    ASSERT_FALSE(r.ok()) << text;
    if (wrong_count) EXPECT_EQ(r.error(), "====错误的数据==") << text;
    else EXPECT_NE(r.error(), "====错误的数据==") << text;
  }
}

// The expected HTML is compared byte for byte, including the space after the style block and the
// different tag endings: the first shape closes with ">", the other two with " />".
TEST(FormatImages, ThreeShapes) {
  const std::vector<std::string> urls{"http://a/1.jpg", "http://a/2.jpg"};
  EXPECT_EQ(FormatImages(urls),
            R"(<p><img height="1000" referrerpolicy="no-referrer" src="http://a/1.jpg" width="1000"></p>)"
            R"(<p><img height="1000" referrerpolicy="no-referrer" src="http://a/2.jpg" width="1000"></p>)");
  EXPECT_EQ(
      FormatImages_xp_quanqiu(urls),
      R"(<img referrerpolicy="no-referrer" src="http://a/1.jpg" /><img referrerpolicy="no-referrer" src="http://a/2.jpg" />)");
  EXPECT_EQ(
      FormatImages_smt_pc({"u"}),
      R"(<style type="text/css">p{margin-block-start: 0; margin-block-end: 0}</style> )"
      R"(<img height="1000" referrerpolicy="no-referrer" src="u" style="width: 100%; height: auto; vertical-align: middle;" width="1000" />)");
  EXPECT_EQ(FormatImages({}), "");
}

}  // namespace
}  // namespace quvix::tools

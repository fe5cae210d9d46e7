/*
 * Checks the small helpers behind a listing: codes built from templates, titles filled with words
 * up to a byte limit, image markup, the choice and order of a folder's photos, image sizes and the
 * zipped listing. The text helpers are mostly driven by tables of input and expected output. The
 * file tests share a fixture that creates a folder before each test and removes it afterwards. The
 * zip test also switches the working directory to that folder and reads the archives back with the
 * unzip command, so that command must be installed.
 */
#include "tools/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "support/pictures.h"

namespace quvix::tools {
namespace {

namespace fs = std::filesystem;

// One row type serves the three code builders. moban is the template, xinghao supplies the text
// for its marks, and nick can wrap the template through marks of its own. An empty want means that
// no rule could be applied.
struct SkuCase {
  const char* moban;
  const char* xinghao;
  const char* nick;
  const char* want;
};

TEST(GetNewSkuByMoban, Rules) {
  // "#####1" and "#####2" take the parts of the model around the dash and need exactly two of
  // them, so "A12" and "A-B-C" both give an empty code. In the nickname the marks stand for the
  // template itself: "X$$$$$Y" around "RED-S" gives "XRED-SY".
  const SkuCase cases[] = {
      {"#####-RED", "A12", "", "A12-RED"},
      {"#####1-S", "A12-34", "", "A12-S"},
      {"#####1-S", "A12", "", ""},
      {"K-#####2", "A12-34", "", "K-34"},
      {"K-#####2", "A-B-C", "", ""},
      {"RED-S", "A12", "X$$$$$Y", "XRED-SY"},
      {"RED-S", "A12", "", ""},
      {"#####1-#####2", "AB-12", "", "AB-#####2"},  // only the first rule applies
      {"#####1/#####1", "AB--12", "", "AB/AB"},      // a doubled dash still gives two parts
      {"#####2", " AB - 12 ", "", "12"},             // parts are trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(GetNewSkuByMoban(c.moban, c.xinghao, c.nick), c.want) << c.moban << " / " << c.xinghao;
}

TEST(GetNewSkuByMoban, AliExpressPlaceholders) {
  // The rules are the same as above with other marks: X's in the template and Y's in the nickname.
  const SkuCase cases[] = {
      {"XXXXX-RED", "A12", "", "A12-RED"},
      {"XXXXX1-S", "A12-34", "", "A12-S"},
      {"K-XXXXX2", "A12-34", "", "K-34"},
      {"RED", "A12", "PYYYYY", "PRED"},
      {"#####-RED", "A12", "$$$$$", ""},  // the Temu marks mean nothing here
  };
  for (const auto& c : cases) EXPECT_EQ(GetNewSkuByMoban_smt(c.moban, c.xinghao, c.nick), c.want) << c.moban;
}

TEST(GetNewSkcByMoban, OnlyWholeModelAndNickname) {
  // With no mark in the template and no nickname the result is empty, not the bare template.
  const SkuCase cases[] = {
      {"#####-RED", "A12", "", "A12-RED"},
      {"#####1-S", "A12-34", "", "A12-341-S"},  // no part rule: the "#####" of "#####1" takes the whole model
      {"RED", "A12", "X$$$$$", "XRED"},
      {"RED", "A12", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetNewSkcByMoban(c.moban, c.xinghao, c.nick), c.want) << c.moban;
}

TEST(ReplaceTitile, FillsPlaceholderWithShuffledWords) {
  std::mt19937_64 rng(7);
  std::vector<std::string> words{"Red", "Blue"};
  std::string out = ReplaceTitile(words, "Summer hat #####", rng);
  // Both orders are accepted, so the test does not depend on how the shuffle uses the generator.
  // Every word is followed by a slash, including the last one.
  EXPECT_TRUE(out == "Summer hat Red/Blue/" || out == "Summer hat Blue/Red/") << out;
  EXPECT_EQ(out, "Summer hat " + words[0] + "/" + words[1] + "/");  // the caller keeps the shuffled order
}

TEST(ReplaceTitile, EdgeCases) {
  std::mt19937_64 rng(1);
  std::vector<std::string> none;
  // With no words the mark is still removed, which leaves the two blanks that stood around it.
  EXPECT_EQ(ReplaceTitile(none, "Hat ##### new", rng), "Hat  new");

  // Without a mark there is nothing to fill, and the caller's words must not be shuffled either.
  std::vector<std::string> kept{"a", "b", "c"};
  EXPECT_EQ(ReplaceTitile(kept, "No mark", rng), "No mark");
  EXPECT_EQ(kept, (std::vector<std::string>{"a", "b", "c"}));

  // Only the first placeholder is filled.
  std::vector<std::string> one{"W"};
  EXPECT_EQ(ReplaceTitile(one, "##### and #####", rng), "W/ and #####");
}

TEST(ReplaceTitile, ByteLimitCountsUtf8Bytes) {
  std::mt19937_64 rng(3);
  // Title of 200 bytes leaves 50: a word fits while joined + word + 2 <= 50.
  const std::string title = std::string(195, 'x') + "#####";
  // The 200 bytes include the five of the mark itself. With nothing joined yet, a word of 48 bytes
  // needs 48 + 2 = 50 and fits, while 49 needs 51 and does not.
  std::vector<std::string> exact{std::string(48, 'a')};
  EXPECT_EQ(ReplaceTitile(exact, title, rng), std::string(195, 'x') + std::string(48, 'a') + "/");
  std::vector<std::string> over{std::string(49, 'a')};
  // A word that does not fit is left out whole and not cut short, and the mark is removed all the
  // same.
  EXPECT_EQ(ReplaceTitile(over, title, rng), std::string(195, 'x'));
  // "红" is three bytes: 16 of them (48 bytes) fit, 17 do not.
  std::string red16, red17;
  for (int i = 0; i < 16; ++i) red16 += "红";
  red17 = red16 + "红";
  std::vector<std::string> cjk{red17};
  EXPECT_EQ(ReplaceTitile(cjk, title, rng), std::string(195, 'x'));
  std::vector<std::string> cjk_fit{red16};
  EXPECT_EQ(ReplaceTitile(cjk_fit, title, rng), std::string(195, 'x') + red16 + "/");
  // Over-long titles take no words.
  std::vector<std::string> small{"a"};
  // The limit applies to the added words only. A title that is already too long loses its mark but
  // is not shortened.
  EXPECT_EQ(ReplaceTitile(small, std::string(300, 'y') + "#####", rng), std::string(300, 'y'));
}

TEST(GetAllValues, TwoMembersBothWays) {
  // The number 42 is turned into plain text, and the pair holds the two values joined in both
  // orders.
  auto pair = GetAllValues(R"({"color":"Red","size":42})");
  ASSERT_TRUE(pair.ok()) << pair.error();
  EXPECT_EQ(pair->first, "Red|42");
  EXPECT_EQ(pair->second, "42|Red");
}

TEST(GetAllValues, Failures) {
  // The flag separates two kinds of failure: an object without exactly two members gets the fixed
  // message, while an array or text that does not parse gets a different one.
  const std::pair<const char*, bool> cases[] = {
      {R"({"a":"1"})", true},
      {R"({"a":"1","b":"2","c":"3"})", true},
      {R"(["a","b"])", false},
      {"not json", false},
  };
  for (const auto& [text, wrong_count] : cases) {
    auto r = GetAllValues(text);
    ASSERT_FALSE(r.ok()) << text;
    if (wrong_count)
      EXPECT_EQ(r.error(), "====错误的数据==") << text;
    else
      EXPECT_NE(r.error(), "====错误的数据==") << text;
  }
}

// The markup is compared character by character, down to the blank after the closing style tag, so
// a harmless-looking change of spacing or attribute order fails here. An empty list gives empty
// text.
TEST(FormatImages, ThreeShapes) {
  const std::vector<std::string> urls{"http://a/1.jpg", "http://a/2.jpg"};
  EXPECT_EQ(FormatImages(urls),
            R"(<p><img height="1000" referrerpolicy="no-referrer" src="http://a/1.jpg" width="1000"></p>)"
            R"(<p><img height="1000" referrerpolicy="no-referrer" src="http://a/2.jpg" width="1000"></p>)");
  EXPECT_EQ(FormatImages_xp_quanqiu(urls),
            R"(<img referrerpolicy="no-referrer" src="http://a/1.jpg" /><img referrerpolicy="no-referrer" src="http://a/2.jpg" />)");
  EXPECT_EQ(FormatImages_smt_pc({"u"}),
            R"(<style type="text/css">p{margin-block-start: 0; margin-block-end: 0}</style> )"
            R"(<img height="1000" referrerpolicy="no-referrer" src="u" style="width: 100%; height: auto; vertical-align: middle;" width="1000" />)");
  EXPECT_EQ(FormatImages({}), "");
}

TEST(ExtractLastNumber, Table) {
  // The last run of digits counts, so "A12-3" gives 3 and not 12, and letters may follow it. A
  // number too large for 64 bits gives 0, the same as a name without digits.
  const std::pair<const char*, int64_t> cases[] = {
      {"A12-3", 3}, {"ABC", 0}, {"photo10.jpg", 10}, {"", 0}, {"x99999999999999999999999", 0}, {"7", 7},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(extractLastNumber(text), want) << text;
}

TEST(IsImage, Table) {
  // Only the ending after the last dot matters, in any letter case. "jpg" without a dot has no
  // extension, and "a.jpg.txt" ends in another one.
  const std::pair<const char*, bool> cases[] = {
      {"a.jpg", true}, {"a.JPEG", true}, {"a.Png", true}, {"a.gif", false}, {"jpg", false}, {"a.jpg.txt", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(isImage(name), want) << name;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // create_directories does not complain about a folder that already exists. Two tests running
    // at once therefore need different names, or the clean-up of one would delete the files of the
    // other.
    root_ = fs::temp_directory_path() / ("quvix-helpers-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Parent folders are created first, so a name such as "sub/HAT7-1.jpeg" works. The content is a
  // single letter, which is enough where only names matter and is not a readable picture.
  static void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  fs::path root_;
};

using GetOneFolderImagesTest = TempDir;

TEST_F(GetOneFolderImagesTest, OrdersByLastNumberAndKeepsOnlyNamedPhotos) {
  const fs::path folder = root_ / "HAT7";
  // A photo counts if its name carries the folder's name and it has an image extension, which
  // rules out the text file and "other-0.jpg". The order is numeric: sorting as text would put 10
  // before 3. A photo in a subfolder keeps its relative path.
  for (const char* name : {"HAT7-10.jpg", "HAT7-3.PNG", "sub/HAT7-1.jpeg", "HAT7-2.txt", "other-0.jpg"}) Touch(folder / name);
  fs::create_directories(folder / "HAT7-5.jpg");  // a folder, not a photo
  auto names = GetOneFolderImages(folder);
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(*names, (std::vector<std::string>{"sub/HAT7-1.jpeg", "HAT7-3.PNG", "HAT7-10.jpg"}));
  // The last component of a path ending in a slash is empty in std::filesystem, so the folder's
  // name has to be found another way. The count of 3 shows that the same photos are matched.
  auto trailing = GetOneFolderImages(folder.string() + "/");
  ASSERT_TRUE(trailing.ok());
  EXPECT_EQ(trailing->size(), 3u);
}

// A folder without matching photos is a valid, empty answer, while a folder that does not exist is
// an error.
TEST_F(GetOneFolderImagesTest, NoMatchingNamesAndMissingFolder) {
  Touch(root_ / "CAP" / "1.jpg");
  auto empty = GetOneFolderImages(root_ / "CAP");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(GetOneFolderImages(root_ / "missing").ok());
}

using ImageSizeTest = TempDir;

TEST_F(ImageSizeTest, ReadsJpegAndPngAndRejectsOthers) {
  for (const char* name : {"p.jpg", "p.png"}) {
    const fs::path file = root_ / name;
    // The sides differ, so a swapped width and height would show. A file that is missing or cannot
    // be read as a picture gives empty text.
    quvix::testing::WritePhoto(file, 37, 21);
    EXPECT_EQ(GetImageSize(file), "37|21") << name;
  }
  Touch(root_ / "broken.jpg");
  EXPECT_EQ(GetImageSize(root_ / "broken.jpg"), "");
  EXPECT_EQ(GetImageSize(root_ / "none.png"), "");
}

using CreateZipFileTest = TempDir;

// The command goes through a shell, so callers must quote paths. If the pipe cannot be opened the
// result is empty. The output is appended as C strings, which suits text but would lose what
// follows a zero byte in a chunk.
std::string RunCommand(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

TEST_F(CreateZipFileTest, OneDeflatedEntryNamedByShopType) {
  // The returned archive name is resolved against root_ below, so the test works from there. The
  // working directory belongs to the whole process, so it is put back at the end, before the
  // folder is removed.
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  // The long run of one letter makes the listing compress well, so the archive entry can be
  // expected to show as deflated and not as merely stored.
  const std::string listing = R"({"title":"帽子","skus":[1,2,3],"pad":")" + std::string(400, 'a') + "\"}";
  // Types 3, 8, 12 and 13 have entry names of their own; 4 and 1 show the name that other types
  // share.
  const std::pair<int, const char*> cases[] = {
      {3, "localTemuSave.txt"}, {8, "mercadoSave.txt"}, {12, "shopeeGlobalSave.txt"},
      {13, "ozonSave.txt"},     {4, "choiceSave.txt"},  {1, "choiceSave.txt"},
  };
  for (const auto& [type, entry] : cases) {
    auto name = CreateZipFile(listing, type);
    ASSERT_TRUE(name.ok()) << name.error();
    EXPECT_EQ(fs::path(*name).extension(), ".zip");
    const std::string path = (root_ / *name).string();
    const std::string listed = RunCommand("unzip -v '" + path + "'");
    EXPECT_NE(listed.find("Defl"), std::string::npos) << listed;
    EXPECT_NE(listed.find(entry), std::string::npos) << listed;
    EXPECT_NE(listed.find("1 file"), std::string::npos) << listed;
    // With -p unzip writes just the content of the entry, so the round trip can be compared byte
    // for byte.
    EXPECT_EQ(RunCommand("unzip -p '" + path + "' " + entry), listing);
  }
  auto v2 = CreateZipFileV2(listing);
  ASSERT_TRUE(v2.ok());
  EXPECT_NE(RunCommand("unzip -l '" + (root_ / *v2).string() + "'").find("choiceSave.txt"), std::string::npos);
  // The same listing is packed twice in the same folder. The names must differ, or the second
  // archive would replace the first.
  auto other = CreateZipFileV2(listing);
  ASSERT_TRUE(other.ok());
  EXPECT_NE(*other, *v2);
  fs::current_path(before);
}

}  // namespace
}  // namespace quvix::tools

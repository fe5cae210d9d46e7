// Which files of a folder are photos and in what order, photo sizes, and the listing archive.
#include "tools/photo_files.h"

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

// The last run of digits counts, so "A12-3" gives 3 and not 12. Text without digits gives 0, and
// so does a number too large for int64_t.
TEST(ExtractLastNumber, Table) {
  const std::pair<const char*, int64_t> cases[] = {
      {"A12-3", 3}, {"ABC", 0}, {"photo10.jpg", 10}, {"", 0}, {"x99999999999999999999999", 0}, {"7", 7},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(extractLastNumber(text), want) << text;
}

TEST(IsImage, Table) {
  // Letter case does not matter, but the name must end in the extension with its dot: "jpg" alone
  // and "a.jpg.txt" are refused.
  const std::pair<const char*, bool> cases[] = {
      {"a.jpg", true}, {"a.JPEG", true}, {"a.Png", true}, {"a.gif", false}, {"jpg", false}, {"a.jpg.txt", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(isImage(name), want) << name;
}

// Gives each test a directory of its own. TearDown removes it with its contents, also after a
// failed assertion in the test body. The aliases below only give each group of tests its own suite
// name.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quvix-helpers-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Parent folders are made first because ofstream does not create them. The single byte written
  // is no valid picture, which the broken.jpg check relies on.
  static void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  fs::path root_;
};

using GetOneFolderImagesTest = TempDir;

TEST_F(GetOneFolderImagesTest, OrdersByLastNumberAndKeepsOnlyNamedPhotos) {
  const fs::path folder = root_ / "HAT7";
  // The .txt file drops out by extension and other-0.jpg because it lacks the folder's name. The
  // rest sort by number, 1, 3, 10; sorted as text, 10 would come before 3.
  for (const char* name : {"HAT7-10.jpg", "HAT7-3.PNG", "sub/HAT7-1.jpeg", "HAT7-2.txt", "other-0.jpg"})
    Touch(folder / name);
  fs::create_directories(folder / "HAT7-5.jpg");  // a folder, not a photo
  auto names = GetOneFolderImages(folder);
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(*names, (std::vector<std::string>{"sub/HAT7-1.jpeg", "HAT7-3.PNG", "HAT7-10.jpg"}));
  // With a trailing slash path::filename() is empty, yet the folder's name must still be found and
  // the same three photos listed.
  auto trailing = GetOneFolderImages(folder.string() + "/");
  ASSERT_TRUE(trailing.ok());
  EXPECT_EQ(trailing->size(), 3u);
}

// A folder without matching photos is a success with an empty list; only a missing folder is an
// error.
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
    // Unequal sides show that the width comes first in "37|21".
    quvix::testing::WritePhoto(file, 37, 21);
    EXPECT_EQ(GetImageSize(file), "37|21") << name;
  }
  Touch(root_ / "broken.jpg");
  EXPECT_EQ(GetImageSize(root_ / "broken.jpg"), "");
  EXPECT_EQ(GetImageSize(root_ / "none.png"), "");
}

using CreateZipFileTest = TempDir;

// Returns what the command writes to standard output, read in pieces. The deleter calls pclose,
// which waits for the command to end; if popen fails, the result is empty.
std::string RunCommand(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

TEST_F(CreateZipFileTest, OneDeflatedEntryNamedByShopType) {
  // The names returned are looked up under root_, so the test works inside that directory, and it
  // goes back before TearDown removes it.
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  const std::string listing = R"({"title":"帽子","skus":[1,2,3],"pad":")" + std::string(400, 'a') + "\"}";
  // Types 4 and 1 share choiceSave.txt, while the other four have an entry name of their own.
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
    EXPECT_EQ(RunCommand("unzip -p '" + path + "' " + entry), listing);
  }
  auto v2 = CreateZipFileV2(listing);
  ASSERT_TRUE(v2.ok());
  EXPECT_NE(RunCommand("unzip -l '" + (root_ / *v2).string() + "'").find("choiceSave.txt"), std::string::npos);
  // The same listing packed twice must get two names, or the second archive would replace the
  // first.
  auto other = CreateZipFileV2(listing);
  ASSERT_TRUE(other.ok());
  EXPECT_NE(*other, *v2);
  fs::current_path(before);
}

}  // namespace
}  // namespace quvix::tools

// Which photo serves which sheet row in an AI image job.
#include <gtest/gtest.h>

#include "tools/image_jobs.h"

namespace quvix::tools {
namespace {

TEST(ImageJobPairing, PhotoNamesGiveModelNumbers) {
  // These sit on both sides of the 32-byte limit. It applies to the model number and not to the
  // file name: 32 letters plus ".jpg" make a 36-byte name and still pass.
  const std::string name32(32, 'a'), name33(33, 'a');
  const struct {
    std::string file;
    std::optional<std::string> model;
  } cases[] = {
      {"a.jpg", "a"},
      {"A1.jpeg", "A1"},
      {"b.png", "b"},
      {"A.JPG", "A.JPG"},  // an extension not in lower case stays part of the model number
      {"c.Png", "c.Png"},
      {"d.gif", std::nullopt},
      {"noextension", std::nullopt},
      {".jpg", std::nullopt},
      {"x.tar.jpg", "x.tar"},
      {name32 + ".jpg", name32},
      {name33 + ".jpg", std::nullopt},
      {std::string(26, 'b') + ".JPG", std::string(26, 'b') + ".JPG"},  // 30 bytes with its extension
      {std::string(29, 'b') + ".JPG", std::nullopt},                   // 33 bytes with its extension
      {"型号一二三四五六七八九.png", std::nullopt},                    // 33 bytes of UTF-8
      {"型号一二三四五六七八.png", "型号一二三四五六七八"},            // 30 bytes
  };
  // Comparing optionals keeps a refused file (nullopt) distinct from an empty model number, so
  // ".jpg" must give no value at all.
  for (const auto& c : cases) EXPECT_EQ(PhotoModelNumber(c.file), c.model) << c.file;
}

TEST(ImageJobPairing, RowsPairWithTheFirstPhotoOfTheirModel) {
  // A1 has two photos, and their order in this list decides which one its rows get.
  const std::vector<JobPhoto> photos = {{"A1", "A1.jpg"}, {"A1", "A1.png"}, {"B2", "B2.png"}};
  // Five rows give three pairs: the blank row and Z9, which has no photo, drop out without an
  // error, the third column of B2 is ignored, and the second A1 row uses A1.jpg again.
  auto pairs = PairSheetRows({{"A1", "白底"}, {}, {"Z9", "无图"}, {"B2", "场景", "多余的列"}, {"A1", "细节"}}, photos);
  ASSERT_TRUE(pairs.ok()) << pairs.error();
  // Stops here on a wrong count, since the loop below indexes three pairs.
  ASSERT_EQ(pairs->size(), 3u);
  const ImagePair expected[] = {{"A1", "白底", "A1.jpg"}, {"B2", "场景", "B2.png"}, {"A1", "细节", "A1.jpg"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*pairs)[i].model, expected[i].model);
    EXPECT_EQ((*pairs)[i].text, expected[i].text);
    EXPECT_EQ((*pairs)[i].image_name, expected[i].image_name);
  }
}

TEST(ImageJobPairing, RowsThatStopTheJob) {
  const std::vector<JobPhoto> photos = {{"A1", "A1.jpg"}};
  // Row numbers in the messages start at 0 and count blank rows, so the faulty third row is
  // reported as 2. Blank rows are no error themselves, but a sheet that yields no pair is.
  const struct {
    const char* name;
    platform::SheetRows rows;
    std::string message;
  } cases[] = {
      {"first row without text", {{"A1"}}, "excel 里有型号或标题为空,错误行数：0"},
      {"text without model after a blank row",
       {{"A1", "白底"}, {}, {"", "场景"}},
       "excel 里有型号或标题为空,错误行数：2"},
      {"empty text cell", {{"A1", ""}}, "excel 里有型号或标题为空,错误行数：0"},
      {"nothing pairs", {{"Z1", "别的"}}, "excel 内容为空,没有有效的数据"},
      {"only blank rows", {{}, {}}, "excel 内容为空,没有有效的数据"},
  };
  for (const auto& c : cases) {
    auto pairs = PairSheetRows(c.rows, photos);
    ASSERT_FALSE(pairs.ok()) << c.name;
    EXPECT_EQ(pairs.error(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace quvix::tools

// Deleting a seller's photo removes exactly that file inside its batch folder and the folders it
// leaves empty, and nothing reached through a link or lying outside the batch.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/crypto.h"
#include "support/pictures.h"
#include "tools/local_photos.h"

namespace quvix::tools {
namespace {

namespace fs = std::filesystem;

class LocalPhotos : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quvix-local-photos-" + platform::RandomToken().substr(0, 8));
    batch_ = root_ / "batch";
    fs::create_directories(batch_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Write(const fs::path& path) {
    quvix::testing::WritePhoto(path);
    return path;
  }
  // As the batch rows store it: forward slashes and a trailing slash.
  std::string Stored() const { return batch_.generic_string() + "/"; }

  fs::path root_, batch_;
};

TEST_F(LocalPhotos, DeletesTheOwnFileAndTheFoldersItEmpties) {
  Write(batch_ / "A1" / "A1-1.jpg");
  Write(batch_ / "A1" / "extra" / "A1-3.png");
  Write(batch_ / "A1" / "A1-7.jpg");

  // Photo 2 of the model is the file A1-3 in the sub-folder, whatever its renumbered name.
  LocalDelete sub = DeleteLocalPhoto(Stored(), "A1", "extra/A1-3.png");
  EXPECT_TRUE(sub.file_deleted) << sub.refused;
  EXPECT_FALSE(fs::exists(batch_ / "A1" / "extra"));
  EXPECT_EQ(sub.removed_folders, std::vector<fs::path>{batch_ / "A1" / "extra"});
  EXPECT_TRUE(fs::exists(batch_ / "A1" / "A1-1.jpg"));
  EXPECT_TRUE(fs::exists(batch_ / "A1" / "A1-7.jpg"));

  EXPECT_TRUE(DeleteLocalPhoto(Stored(), "A1", "A1-1.jpg").removed_folders.empty());  // A1-7 is still there
  LocalDelete last = DeleteLocalPhoto(Stored(), "A1", "A1-7.jpg");
  EXPECT_TRUE(last.file_deleted);
  EXPECT_EQ(last.removed_folders, std::vector<fs::path>{batch_ / "A1"});
  EXPECT_TRUE(fs::is_directory(batch_));  // the batch folder stays, even empty
}

TEST_F(LocalPhotos, LeavesWhatIsNotThePhotosOwnFileInTheBatch) {
  const fs::path outside = Write(root_ / "elsewhere" / "keep.jpg");
  Write(batch_ / "B1" / "B1-2.jpg");
  fs::create_directories(batch_ / "B1");
  fs::create_symlink(outside, batch_ / "B1" / "B1-1.jpg");
  fs::create_directory_symlink(root_ / "elsewhere", batch_ / "B2");
  fs::create_directories(batch_ / "B3" / "folder.jpg");
  fs::create_directories(batch_ / "B4");
  std::ofstream(batch_ / "B4" / "B4-1.jpg") << "not a picture";

  struct Case {
    const char* name;
    std::string model, relative;
    const char* refused;
  };
  const Case cases[] = {
      {"a link to a file outside", "B1", "B1-1.jpg", "文件是符号链接"},
      {"a model folder that links outside", "B2", "keep.jpg", "文件不在所选图片文件夹内"},
      {"a climb out of the model folder", "B1", "../../elsewhere/keep.jpg", "文件不在所选图片文件夹内"},
      {"a model name that climbs out", "..", "elsewhere/keep.jpg", "文件不在所选图片文件夹内"},
      {"a folder, not a file", "B3", "folder.jpg", "不是普通文件"},
      {"a file that is gone", "B1", "B1-9.jpg", "文件不存在"},
      {"text named like a photo", "B4", "B4-1.jpg", "文件不是 JPEG 或 PNG 图片"},
  };
  for (const auto& c : cases) {
    LocalDelete out = DeleteLocalPhoto(Stored(), c.model, c.relative);
    EXPECT_FALSE(out.file_deleted) << c.name;
    EXPECT_EQ(out.refused, c.refused) << c.name;
    EXPECT_TRUE(out.removed_folders.empty()) << c.name;
  }
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::is_symlink(batch_ / "B1" / "B1-1.jpg"));
  EXPECT_TRUE(fs::exists(batch_ / "B1" / "B1-2.jpg"));
  EXPECT_TRUE(fs::is_directory(batch_ / "B3" / "folder.jpg"));
  EXPECT_TRUE(fs::exists(batch_ / "B4" / "B4-1.jpg"));
}

// A link on the way that stays inside the batch (the folder chosen through a link, a model folder
// linked to another of the batch) takes the long look at the real places, and passes.
TEST_F(LocalPhotos, LinksThatStayInsideTheBatchAreFollowed) {
  Write(batch_ / "C1" / "C1-1.jpg");
  Write(batch_ / "C1" / "C1-2.jpg");
  fs::create_directory_symlink(batch_, root_ / "via");
  fs::create_directory_symlink("C1", batch_ / "C2");
  const struct {
    const char* name;
    std::string folder, model, relative;
  } cases[] = {
      {"the batch folder chosen through a link", (root_ / "via").string() + "/", "C1", "C1-1.jpg"},
      {"a model folder linked to another in the batch", Stored(), "C2", "C1-2.jpg"},
  };
  for (const auto& c : cases) {
    LocalDelete out = DeleteLocalPhoto(c.folder, c.model, c.relative);
    EXPECT_TRUE(out.file_deleted) << c.name << ": " << out.refused;
  }
  EXPECT_FALSE(fs::exists(batch_ / "C1" / "C1-1.jpg"));
  EXPECT_FALSE(fs::exists(batch_ / "C1" / "C1-2.jpg"));
}

}  // namespace
}  // namespace quvix::tools

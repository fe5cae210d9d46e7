// Photo preparation for the photo-title models, in process (the picture module).
#include "tools/ai_clients/photo_prep.h"

#include <algorithm>
#include <cctype>

#include "platform/base64.h"
#include "platform/image.h"

namespace quvix::tools::ai {

namespace {
constexpr int kSide = 200;
}

Result<std::filesystem::path> JobPhotoFile(const std::filesystem::path& folder, const std::string& file_name) {
  const std::filesystem::path file = folder / file_name;
  std::error_code ec;
  // symlink_status does not follow links, so a link to a regular file is reported as a link and
  // refused below.
  const std::filesystem::file_status status = std::filesystem::symlink_status(file, ec);
  // The parent-path test refuses names such as "a/b.jpg" or "../b.jpg", which would lead out of
  // the folder itself; an absolute name, which would replace folder in the join, fails it too.
  if (ec || !std::filesystem::is_regular_file(status) || std::filesystem::path(file_name).has_parent_path())
    return Fail(ErrorKind::NotFound, "图片不存在: " + file.string());
  return file;
}

Result<PreparedPhoto> resizeImageTo200x200(const std::filesystem::path& folder, const std::string& file_name) {
  // The last dot counts: "shirt.v2.JPG" gives ".jpg" after lowercasing. A name without a dot gives
  // an empty extension and ends in the unsupported-format error.
  const size_t dot = file_name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : file_name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  platform::PictureKind format;
  if (extension == ".jpg" || extension == ".jpeg") format = platform::PictureKind::Jpeg;
  else if (extension == ".png") format = platform::PictureKind::Png;
  else return Fail("不支持的图片格式: " + extension);
  // JobPhotoFile's checks are not repeated here.
  auto bytes = platform::ResizeExact(folder / file_name, kSide, kSide, format);
  if (!bytes) return Fail("解码图片失败: " + bytes.error());
  // The type follows the format chosen for encoding, so DataUrl matches the bytes.
  return PreparedPhoto{platform::Base64Encode(*bytes),
                       format == platform::PictureKind::Png ? "image/png" : "image/jpeg"};
}

}  // namespace quvix::tools::ai

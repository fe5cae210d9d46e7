#pragma once
// The 200 x 200 copy of a product photo that the photo-title models are shown, as Base64.
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace quvix::tools::ai {

struct PreparedPhoto {
  std::string base64;  // standard alphabet, padded
  std::string mime;    // image/jpeg or image/png, as encoded
  std::string DataUrl() const { return "data:" + mime + ";base64," + base64; }
};

// The seller's own photo of a job: a regular file (no link) directly in the job's folder;
// "图片不存在: <path>" otherwise.
Result<std::filesystem::path> JobPhotoFile(const std::filesystem::path& folder, const std::string& file_name);

// folder/file_name scaled to exactly 200 x 200 (aspect not kept, Lanczos-3); ".jpg"/".jpeg" (any
// case) as JPEG quality 75, ".png" as PNG; other extensions "不支持的图片格式: <ext>".
Result<PreparedPhoto> resizeImageTo200x200(const std::filesystem::path& folder, const std::string& file_name);

}  // namespace quvix::tools::ai

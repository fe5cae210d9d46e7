// Photo files of a batch and the listing archive: which files of a folder are photos and in what
// order, a photo's size, and the ZIP the ERP takes a listing in.
#include "tools/photo_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <random>

#include <spdlog/spdlog.h>

#include "models/marketplace.h"
#include "platform/image.h"
#include "platform/zipfile.h"

namespace quvix::tools {

namespace {

std::string NewArchiveName() {
  std::random_device device;
  std::array<uint32_t, 4> words{device(), device(), device(), device()};
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%04x%08x", words[0], words[1] >> 16,
                (words[1] & 0x0fffu) | 0x4000u, ((words[2] >> 16) & 0x3fffu) | 0x8000u, words[2] & 0xffffu, words[3]);
  return std::string(text) + ".zip";
}

Result<std::string> WriteArchive(std::string_view listing_json, std::string_view entry) {
  std::string name = NewArchiveName();
  if (Status written = platform::WriteSingleEntryZip(std::filesystem::current_path() / name, entry, listing_json);
      !written)
    return Fail(written.error());
  return name;
}

}  // namespace

std::string ZipEntryName(int shop_type) { return std::string(models::EndpointsOf(shop_type).archive_entry); }

Result<std::string> CreateZipFile(std::string_view listing_json, int shop_type) {
  return WriteArchive(listing_json, ZipEntryName(shop_type));
}

Result<std::string> CreateZipFileV2(std::string_view listing_json) {
  return WriteArchive(listing_json, "choiceSave.txt");
}

namespace {

std::string SizeText(platform::ImageSize size) {
  return std::to_string(size.width) + "|" + std::to_string(size.height);
}

}  // namespace

std::string GetImageSize(const std::filesystem::path& path) {
  auto size = platform::ReadImageSize(path);
  if (!size) {
    spdlog::warn("【GetImageSize】读取图片尺寸失败: {} {}", path.string(), size.error());
    return {};
  }
  return SizeText(*size);
}

std::string GetImageSize(std::string_view head, const std::filesystem::path& path) {
  if (auto size = platform::PictureSizeOf(head)) return SizeText(*size);
  return GetImageSize(path);
}

bool isImage(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view ext : {".jpg", ".jpeg", ".png"})
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return true;
  return false;
}

int64_t extractLastNumber(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && !std::isdigit(static_cast<unsigned char>(text[end - 1]))) --end;
  if (end == 0) return 0;
  size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1]))) --begin;
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, value);
  return ec == std::errc() ? value : 0;
}

Result<std::vector<std::string>> GetOneFolderImages(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::path normal = folder.lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();  // "photos/" names the folder "photos"
  const std::string own_name = normal.filename().string();
  // Numbered once each: a batch folder is read for every model.
  std::vector<std::pair<int64_t, std::string>> numbered;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec), end;
  if (ec) return Fail(ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return Fail(ec.message());
    // A link named like a photo may point anywhere on the disk; only files really in the folder go out.
    if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
    std::string name = it->path().filename().string();
    if (!isImage(name) || name.find(own_name) == std::string::npos) continue;
    const int64_t number = extractLastNumber(name);
    // A file of the folder itself is named by its file name alone.
    numbered.emplace_back(number, it.depth() == 0
                                      ? std::move(name)
                                      : it->path().lexically_normal().lexically_relative(normal).generic_string());
  }
  if (ec) return Fail(ec.message());
  std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  names.reserve(numbered.size());
  for (auto& [number, name] : numbered) names.push_back(std::move(name));
  return names;
}

}  // namespace quvix::tools

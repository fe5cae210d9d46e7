#pragma once
// AI title jobs: a sheet of source titles or a photo folder becomes one order per line or photo,
// each queued as a create_title task; orders are re-queued and exported from here too.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "command/context.h"
#include "models/ai_records.h"

namespace quvix::tools {

inline constexpr int kTitleFromText = 1;
inline constexpr int kTitleFromPhoto = 2;

struct TitleJobArgs {
  int title_type = kTitleFromText;
  std::string excel_path;
  std::string image_path;
  models::AiPrompt prompt;
  double ratio = 0;
};

struct TitleOutcome {
  TitleOutcome(int status_, std::string message_, std::string file_ = "")
      : status(status_), message(std::move(message_)), file(std::move(file_)) {}
  int status = 1;
  std::string message;
  std::string file;  // the workbook an export wrote
};

// One source title or photo of a job.
struct TitleItem {
  std::string model_number;
  std::string title_cn;    // empty for photos
  std::string image_name;  // empty for sheet lines
};

// Photos directly in the folder (.jpg, .jpeg, .png in any case), by file name. The model number
// is the name without its extension when the extension is written in lower case, else the name.
Result<std::vector<TitleItem>> CollectPhotoItems(const std::filesystem::path& folder);
// Column A the model number, B the source title; rows without cells skipped, no header.
Result<std::vector<TitleItem>> CollectSheetItems(const std::filesystem::path& workbook);

// "C:\a\b" → "C:/a/b/": how a job keeps its photo folder.
std::string JobFolder(const std::string& image_path);

TitleOutcome DeliverTitleJob(const command::Context& ctx, const TitleJobArgs& args);
TitleOutcome ResubmitTitleOrders(const command::Context& ctx, const std::vector<int64_t>& ids);
// The chosen orders, or every done order when ids is empty, into folder/title_<time>.xlsx.
TitleOutcome ExportTitleOrders(const command::Context& ctx, const std::vector<int64_t>& ids,
                               const std::filesystem::path& folder);

}  // namespace quvix::tools

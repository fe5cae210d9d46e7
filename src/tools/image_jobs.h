#pragma once
// AI image jobs: a photo folder and a sheet of model numbers and picture texts become one order
// per paired row, each queued as a create_image task; and the image channel setting.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/context.h"
#include "platform/xlsx_reader.h"

namespace quvix::tools {

struct ImageJobArgs {
  std::string image_path;
  std::string excel_path;
  std::string prompt;
  double ratio = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// "任务提交成功", or the message that stopped the job.
Result<std::string> DeliverImageJob(const command::Context& ctx, const ImageJobArgs& args);

struct JobPhoto {
  std::string model;  // the model number the photo serves
  std::string file_name;
};

// The model number a photo file name serves: the name without its extension when that extension
// is a lower-case .jpg, .jpeg or .png, the whole name when the extension is one of those in other
// letter cases; nothing for other files or a model number over 32 bytes.
std::optional<std::string> PhotoModelNumber(std::string_view file_name);

// The photos directly in the folder, by file name.
Result<std::vector<JobPhoto>> ListJobPhotos(const std::filesystem::path& folder);

struct ImagePair {
  std::string model;
  std::string text;  // the picture text
  std::string image_name;
};

// Each sheet row with a photo of its model number, in sheet order; rows without cells are passed
// over, a row missing its model number or text stops with the message naming it.
Result<std::vector<ImagePair>> PairSheetRows(const platform::SheetRows& rows, const std::vector<JobPhoto>& photos);

// The chosen orders that are waiting, failed or interrupted, back to waiting and queued again:
// the seller's explicit re-run. "任务重新提交成功，本次数量<n>" or why nothing was queued.
Result<std::string> ResubmitImageOrders(const command::Context& ctx, const std::vector<int64_t>& ids);

// The orders in ids, or every finished one, written to "title_<time>.xlsx" in the working folder;
// the file's path, or the failure.
Result<std::string> ExportImageOrders(const command::Context& ctx, const std::vector<int64_t>& ids);

// The rows only: pictures already saved stay in the seller's folder.
Status DeleteImageOrders(const command::Context& ctx, const std::vector<int64_t>& ids);

// The image channel setting: the chosen channel's row id.
Result<std::string> SaveImageSettings(const command::Context& ctx, int64_t channel_row_id);

// Result pictures are saved in this sub-folder of the job's photo folder.
inline constexpr const char* kResultFolder = "ai_images";
std::filesystem::path ResultFolder(const std::string& localpath);

// The saved result picture of a finished order (only one inside its job's result folder);
// nothing for an order without one.
Result<std::optional<std::filesystem::path>> OrderPicture(const command::Context& ctx, int64_t order_id);

}  // namespace quvix::tools

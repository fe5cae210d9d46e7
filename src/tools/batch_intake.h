#pragma once
// A local-upload batch: a title sheet and a photo folder become one image group, one product task
// and one image task per photo, written in one transaction, then one upload task per photo; a
// batch whose uploads cannot all be queued is taken back.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command/context.h"
#include "models/settings_records.h"

namespace quvix::tools {

struct PublicProductArgs {
  std::string quote_id;
  std::string excel_path;   // the title sheet (.xlsx)
  std::string image_path;   // one sub-folder per model number
  std::string lunbo_order;  // carousel order, "2#1#3", groups split by "|"
  std::string chima_order;  // size-picture order
};

struct IntakeOutcome {
  int status = 1;  // 1, -1, or -3 for an old .xls sheet
  std::string message;
};

// Rows are written and uploads queued a run of models at a time, about this many photos each.
inline constexpr size_t kPhotosPerChunk = 500;

IntakeOutcome PublicProduct(const command::Context& ctx, int64_t shop_id, const PublicProductArgs& args,
                            size_t photos_per_chunk = kPhotosPerChunk);

// The model number, "-" or "_", digits, and a lower-case .jpg, .jpeg or .png.
bool IsPhotoNameOfModel(std::string_view name, std::string_view model);
// True when the text holds a Han (Chinese) character.
bool ContainsHan(std::string_view text);
// The quote's option value names (specName) that hold no Han character, in first-seen order.
Result<std::vector<std::string>> TitleWordsFromOptions(std::string_view optionvalue);

}  // namespace quvix::tools

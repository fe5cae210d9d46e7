#pragma once
// The local-upload tasks not yet published: title exports, publishing again,
// deleting and clearing.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "command/context.h"

namespace quvix::tools {

// "标题_" for chosen products, "未上架_" for all unpublished ones.
inline constexpr std::string_view kSelectedExportPrefix = "标题_";
inline constexpr std::string_view kFailedExportPrefix = "未上架_";

// prefix + "2026-12-15_09-30-00.xlsx", local time.
std::string ExportFileName(std::string_view prefix, std::time_t when = std::time(nullptr));

// Writes the newest task of each model number (by id, ascending) to a workbook in the working
// folder laid out like the title sheet; answers the workbook's path. Empty ids: the shop's tasks
// not published.
Result<std::string> ExportProducts(const command::Context& ctx, int64_t shop_id, const std::vector<int64_t>& ids,
                                   std::string_view prefix);

// Resets the chosen tasks to waiting and uploads their groups' photos again, spaced per task;
// answers how many tasks were sent again.
Result<int> RepublishProducts(const command::Context& ctx, int64_t shop_id, const std::vector<int64_t>& ids);

// Deletes product tasks by id, of any shop.
Status DeleteProducts(const command::Context& ctx, const std::vector<int64_t>& ids);

// Every group, image task and product task of the shop; failures are logged, not answered.
void ClearLocalRows(const command::Context& ctx, int64_t shop_id);

}  // namespace quvix::tools

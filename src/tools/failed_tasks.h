#pragma once
// The local-upload tasks not yet published: list filters, title exports, publishing again,
// deleting and clearing.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "command/context.h"

namespace quvix::tools {

// The WHERE clause of the failed-task list. position: 1 publish, 2 draft box, else both;
// state: 0 all, 1 waiting, 3 failed.
struct SqlFilter {
  std::string where;
  platform::Params params;
};
SqlFilter FailedListFilter(int64_t shop_id, int64_t position, int64_t state, const std::string& quote_id);

// "标题_" for chosen products, "未上架_" for all unpublished ones.
inline constexpr std::string_view kSelectedExportPrefix = "标题_";
inline constexpr std::string_view kFailedExportPrefix = "未上架_";

// prefix + "2026-12-15_09-30-00.xlsx", local time.
std::string ExportFileName(std::string_view prefix, std::time_t when = std::time(nullptr));

struct MethodOutcome {
  int status = 1;
  std::string message;
  std::string file = {};  // the workbook an export wrote, so the page can say where it is
};

// Writes the newest task of each model number (by id, ascending) to a workbook in the working
// folder laid out like the title sheet. Empty ids: the shop's tasks at state 0 or 2.
MethodOutcome ExportProducts(const command::Context& ctx, int64_t shop_id, const std::vector<int64_t>& ids,
                             std::string_view prefix);

// Resets the chosen tasks to waiting and uploads their groups' photos again, spaced per task.
MethodOutcome RepublishProducts(const command::Context& ctx, int64_t shop_id, const std::vector<int64_t>& ids);

// Deletes product tasks by id, of any shop.
Status DeleteProducts(const command::Context& ctx, const std::vector<int64_t>& ids);

// Every group, image task and product task of the shop; failures are ignored.
void ClearLocalRows(const command::Context& ctx, int64_t shop_id);

}  // namespace quvix::tools

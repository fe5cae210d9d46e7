#pragma once
// The ERP draft box of a shop: counting its drafts and storing one page of them in the goods box.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "command/context.h"

namespace quvix::tools {

inline constexpr int kDraftCountPageSize = 100;
inline constexpr int kDraftPageSize = 300;
// The most drafts a box is read for: the ERP's count is outside input and sets the number of tasks.
inline constexpr int64_t kMaxDraftGoods = 60000;

// Path, referer page and form of the draft-list request of a shop type.
struct DraftListRequest {
  std::string path;
  std::string referer;
  std::vector<std::pair<std::string, std::string>> form;
};
DraftListRequest DraftListForm(int shop_type, int64_t shop_id, int page_no, int page_size);

struct DraftCount {
  int ok = 0;  // 1 counted
  std::string text;
  int64_t total = 0;
  bool reached = true;  // false: the ERP could not be reached, and text says why
};
DraftCount PullDraftGoodsnum(const command::Context& ctx, int64_t shop_id, const std::string& cookie, int shop_type);

struct DraftPageResult {
  std::string Message;  // "success" when the page was stored
  int64_t stored = 0;
  size_t listed = 0;  // drafts the ERP listed on the page, before any was kept or skipped
  bool ok() const { return Message == "success"; }
};
// Each draft id is claimed in the shop's GOODS_ID_SET: before its row is written (and released
// again when the write is rolled back), so two pulls listing the same draft store it once.
DraftPageResult PullGoodsList_OnePage_Draft(const command::Context& ctx, platform::Kv& kv, int64_t shop_id,
                                            const std::string& cookie, int shop_type, int page_no);

}  // namespace quvix::tools

#pragma once
// Bulk imports of replacement templates (and fixed pictures) from a quote reference in the ERP.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "command/context.h"
#include "platform/result.h"

namespace quvix::tools {

struct ImportResult {
  int code = -1;  // 1 success, -1 failure
  std::string message;
  int64_t count = 0;
};

struct ImportTarget {
  std::string quote_id;
  int64_t shop_id = 0;
  std::string cookie;
  int shop_type = 0;
  std::string template_name;
};

// SKC templates (kind 5).
ImportResult PullSkc(const command::Context& ctx, const ImportTarget& target);
// SKU templates (kind 3), by the shop type's variant list.
ImportResult PullSku(const command::Context& ctx, const ImportTarget& target);
// Variant-attribute templates (kind 4); AliExpress Choice only.
ImportResult PullVariant(const command::Context& ctx, const ImportTarget& target);
// Fixed pictures of the library (kind 20) from the first picture of each description floor.
ImportResult PullFiximage(const command::Context& ctx, const ImportTarget& target);

// An Ozon dictionary value id as a 64-bit integer: numbers truncated, texts parsed, null 0.
Result<int64_t> GetDictValueID_oz(const nlohmann::json& value);

}  // namespace quvix::tools

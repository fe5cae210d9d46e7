#pragma once
// The ERP calls of the draft worker: a draft's full data, an AliExpress category's attributes,
// and where a reworked listing is uploaded.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "command/context.h"
#include "platform/http_client.h"

namespace quvix::tools {

Result<platform::HttpResponse> ReadDraftData(const command::Context& ctx, const std::string& cookie, int shop_type,
                                             const std::string& goods_id);
Result<platform::HttpResponse> ReadChoiceAttributes(const command::Context& ctx, const std::string& cookie,
                                                    int64_t category_id);
// The Color and Size attributes of an attribute reply's data, in order, as stored on the row.
nlohmann::ordered_json ColorAndSizeAttributes(const nlohmann::json& data);

// Where a reworked draft is posted: the listing post of its marketplace.
std::string DraftUploadPath(int shop_type);

}  // namespace quvix::tools

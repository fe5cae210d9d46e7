#pragma once
// The vendor service that reworks a draft with its templates: which remote method a goods goes
// to, the request records, and when its reply counts as a listing.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command/context.h"

namespace quvix::tools {

// A method name becomes one URL path segment: letters, digits, "_" and "-" only.
bool IsSafeMethodName(std::string_view name);

// The vendor path of a shop type for a quote template's method name; an error when the name is
// unsafe, or empty for shop type 3.
Result<std::string> VendorPath(int shop_type, const std::string& method_name);

// What a goods and its templates give the request records.
struct DraftGoods {
  int64_t shop_id = 0;
  std::string goods_id;
  std::string goods_title;
  std::string source_txt;
  std::string attribute;
  int64_t row_id = 0;
};
struct DraftTemplates {
  std::string size_value2;
  std::string product_value2;
  nlohmann::json quote_content;  // the quote template's comcontent, decoded (null when none)
  platform::Row quote_row;       // the quote template row (empty when none)
  int64_t save_to_draft_yun = 0;
};

// PostData for shop types 1, 2, 3 and others; PostDataType4 for AliExpress Choice.
nlohmann::ordered_json DraftPostData(int shop_type, const DraftGoods& goods, const DraftTemplates& templates);

enum class VendorVerdict { Listing, Rejected, NoAnswer };
struct VendorReply {
  VendorVerdict verdict = VendorVerdict::NoAnswer;
  std::string text;  // the listing, or why it was refused
};
// A listing is a 2xx JSON body of at least 10 bytes without "ThrowableError".
VendorReply JudgeVendorReply(long http_status, const std::string& body);
VendorReply CallVendor(const command::Context& ctx, const std::string& path, const nlohmann::ordered_json& request);

}  // namespace quvix::tools

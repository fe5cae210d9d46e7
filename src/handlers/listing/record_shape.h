#pragma once
// The ERP's nested records (SKC lists, variant lists, settings records) read the way its own
// decoder does: keys matched in any letter case, missing keys zero or empty, a value of the wrong
// kind an error; and written back with exactly the listed keys, in the listed order.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace quvix::handlers::listing {

enum class FieldKind { Text, Int, Float32, Any };
struct FieldSpec {
  const char* key;
  FieldKind kind;
};
using RecordSpec = std::vector<FieldSpec>;

Result<nlohmann::ordered_json> DecodeRecord(const nlohmann::json& object, const RecordSpec& spec);
// A JSON array of records; "null" reads as an empty list.
Result<std::vector<nlohmann::ordered_json>> DecodeRecords(std::string_view text, const RecordSpec& spec);
std::string EncodeRecords(const std::vector<nlohmann::ordered_json>& records);

// A 32-bit float as its shortest decimal form (1250, 12.5), as the ERP writes them.
nlohmann::json Float32Value(float value);

}  // namespace quvix::handlers::listing

#pragma once
// The one description of every nested ERP record (settings records, variant and SKC lists): the
// quote pull writes them from product fields, the listing steps read them back the way the ERP's
// own decoder does (keys in any letter case, missing keys zero or empty, a value of the wrong kind
// an error) and write them with exactly the listed keys, in the listed order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace quvix::models {

enum class FieldKind {
  Text,
  Int,      // 32 or 64 bits alike on the wire
  Float32,  // written in its shortest decimal form
  Float64,
  Bool,
  Any,       // copied as received
  TextList,  // list of texts; null stays null
  Records,   // list of nested records; null stays null
  Record,    // one nested record
};

struct FieldSpec;
using RecordSpec = std::vector<FieldSpec>;

struct FieldSpec {
  const char* key;
  FieldKind kind;
  const RecordSpec* nested = nullptr;  // Records / Record
  bool omit_empty = false;             // key left out when null, empty text or empty list
  int pulled_by = 0;                   // which quote pull fills it (kAnyPull, or a family's own mark)
};

inline constexpr int kAnyPull = 0;
inline constexpr int kNoPull = -1;  // always written zero by the pull

Result<nlohmann::ordered_json> DecodeRecord(const nlohmann::json& object, const RecordSpec& spec);
// A JSON array of records; "null" reads as an empty list.
Result<std::vector<nlohmann::ordered_json>> DecodeRecords(std::string_view text, const RecordSpec& spec);
// A record from its JSON text; an empty text is an empty record.
Result<nlohmann::ordered_json> DecodeRecordText(std::string_view text, const RecordSpec& spec);
std::string EncodeRecords(const std::vector<nlohmann::ordered_json>& records);

// The quote pull's side: every key present, read leniently from the product key of the same name
// (any letter case) when `pull` fills it, zero or empty otherwise.
nlohmann::ordered_json PullRecord(const RecordSpec& spec, const nlohmann::json& product, int pull = kAnyPull);

// A 32-bit float as its shortest decimal form (1250, 12.5), as the ERP writes them.
nlohmann::json Float32Value(float value);
// The same as text ("9.9", "12").
std::string Float32Text(float value);

}  // namespace quvix::models

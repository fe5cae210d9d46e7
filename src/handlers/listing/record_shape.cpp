/*
 * Turns loosely typed JSON into records of a fixed shape and writes lists of them back as text.
 * DecodeRecords parses a text and passes each element to DecodeRecord, which walks the spec and
 * lets ReadField convert one value per key; the first failure ends the whole read, so no partial
 * list is returned. The spec decides both which keys survive and their order, and EncodeRecords
 * keeps that order when it writes.
 */
#include "handlers/listing/record_shape.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "tools/erp_client.h"

namespace quvix::handlers::listing {

namespace {

std::string KindError(const nlohmann::json& value, const char* key, const char* type) {
  return std::string("json: cannot unmarshal ") + value.type_name() + " into field " + key + " of type " + type;
}

// For the typed kinds null becomes an empty text or 0, while Any passes it on as null.
Result<nlohmann::json> ReadField(const nlohmann::json& value, const FieldSpec& field) {
  switch (field.kind) {
    case FieldKind::Any: return value;
    case FieldKind::Text:
      if (value.is_null()) return nlohmann::json("");
      if (!value.is_string()) return Fail(KindError(value, field.key, "string"));
      return value;
    case FieldKind::Int:
      if (value.is_null()) return nlohmann::json(0);
      if (value.is_number_integer()) return value;
      // A number written with a fraction still counts as an integer when the fraction is zero: 3.0
      // is read as 3, while 3.5 is an error.
      if (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>())
        return nlohmann::json(static_cast<int64_t>(value.get<double>()));
      return Fail(KindError(value, field.key, "int"));
    case FieldKind::Float32:
      if (value.is_null()) return Float32Value(0);
      if (!value.is_number()) return Fail(KindError(value, field.key, "float32"));
      return Float32Value(value.get<float>());
  }
  return value;
}

}  // namespace

// Whole values become integers, so 1250.0 is written as 1250; the size limit keeps the cast within
// 64 bits. NaN and infinity fail the test and go on to the text path.
nlohmann::json Float32Value(float value) {
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15f)
    return nlohmann::json(static_cast<int64_t>(value));
  char buffer[32];
  // The detour through text removes widening noise. A float 0.1 cast straight to double would be
  // written as 0.10000000149011612; its shortest form "0.1" read back as a double is written as
  // 0.1.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return nlohmann::json(static_cast<double>(value));
  return nlohmann::json(std::strtod(std::string(buffer, end).c_str(), nullptr));
}

Result<nlohmann::ordered_json> DecodeRecord(const nlohmann::json& object, const RecordSpec& spec) {
  if (!object.is_object()) return Fail(std::string("json: cannot unmarshal ") + object.type_name() + " into object");
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  for (const auto& field : spec) {
    auto value = ReadField(tools::FieldIgnoreCase(object, field.key), field);
    if (!value) return Error{value.error()};
    // ordered_json keeps insertion order, so the record follows the spec, and keys that the spec
    // does not list are dropped.
    record[field.key] = *value;
  }
  return record;
}

Result<std::vector<nlohmann::ordered_json>> DecodeRecords(std::string_view text, const RecordSpec& spec) {
  // The false argument turns exceptions off, so broken text comes back as a discarded value to be
  // tested.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return Fail("invalid character in JSON text");
  std::vector<nlohmann::ordered_json> records;
  if (parsed.is_null()) return records;
  if (!parsed.is_array()) return Fail(std::string("json: cannot unmarshal ") + parsed.type_name() + " into list");
  for (const auto& item : parsed) {
    auto record = DecodeRecord(item, spec);
    if (!record) return Error{record.error()};
    records.push_back(std::move(record).value());
  }
  return records;
}

std::string EncodeRecords(const std::vector<nlohmann::ordered_json>& records) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& r : records) list.push_back(r);
  // Compact output; the replace handler swaps invalid UTF-8 for a replacement character where the
  // default would throw.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quvix::handlers::listing

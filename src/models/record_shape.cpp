// The one description of every nested ERP record (settings records, variant and SKC lists): the
// quote pull writes them from product fields, the listing steps read them back the way the ERP's
// own decoder does (keys in any letter case, missing keys zero or empty, a value of the wrong kind
// an error) and write them with exactly the listed keys, in the listed order.
#include "models/record_shape.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "models/json_values.h"

namespace quvix::models {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Names the field by its spelling in the spec, not in the input: a number under hsCode gives
// "json: cannot unmarshal number into field hsCode of type string".
std::string KindError(const json& value, const char* key, const char* type) {
  return std::string("json: cannot unmarshal ") + value.type_name() + " into field " + key + " of type " + type;
}

Result<ojson> ReadField(const json& value, const FieldSpec& field);

// Null and an empty array stay distinct in the result. One bad item fails the whole list; a null
// item counts as bad, for text lists and record lists alike.
Result<ojson> ReadList(const json& value, const FieldSpec& field) {
  if (value.is_null()) return ojson(nullptr);
  if (!value.is_array()) return Fail(KindError(value, field.key, "list"));
  ojson list = ojson::array();
  for (const auto& item : value) {
    if (field.kind == FieldKind::TextList) {
      if (!item.is_string()) return Fail(KindError(item, field.key, "string"));
      list.push_back(item.get<std::string>());
      continue;
    }
    // nested is dereferenced unchecked here and for FieldKind::Record, so a spec entry of either
    // kind must set it. The call goes back through ReadField, which is how records nest to any
    // depth.
    auto record = DecodeRecord(item, *field.nested);
    if (!record) return record.failure();
    list.push_back(std::move(record).value());
  }
  return list;
}

// Strict reading of one value. Null gives the zero of the kind, except that lists and Any keep it
// as null; a value of another kind is an error and is not converted.
Result<ojson> ReadField(const json& value, const FieldSpec& field) {
  switch (field.kind) {
    case FieldKind::Any: return ojson(value);
    case FieldKind::Text:
      if (value.is_null()) return ojson("");
      if (!value.is_string()) return Fail(KindError(value, field.key, "string"));
      return ojson(value.get<std::string>());
    case FieldKind::Int:
      if (value.is_null()) return ojson(0);
      // A float is accepted as an integer only when it is whole: 3.0 goes on to the conversion
      // below, 3.5 is refused here.
      if (value.is_number_float() && std::trunc(value.get<double>()) != value.get<double>())
        return Fail(KindError(value, field.key, "int"));
      if (auto number = JsonNumberInt64(value)) return ojson(*number);
      return Fail(KindError(value, field.key, "int"));
    case FieldKind::Float32:
      if (value.is_null()) return ojson(0);
      if (!value.is_number()) return Fail(KindError(value, field.key, "float32"));
      return ojson(Float32Value(value.get<float>()));
    case FieldKind::Float64:
      if (value.is_null()) return ojson(0);
      if (!value.is_number()) return Fail(KindError(value, field.key, "float64"));
      // Passed on as the JSON number it was, so an integer in the input is still written without a
      // decimal point.
      return ojson(value);
    case FieldKind::Bool:
      if (value.is_null()) return ojson(false);
      if (!value.is_boolean()) return Fail(KindError(value, field.key, "bool"));
      return ojson(value.get<bool>());
    case FieldKind::TextList:
    case FieldKind::Records: return ReadList(value, field);
    // A null single record is read as an empty object, so its listed keys still appear with their
    // zero values.
    case FieldKind::Record: return DecodeRecord(value.is_null() ? json::object() : value, *field.nested);
  }
  return ojson(value);
}

// Numbers, false and objects do not count as empty, so omit_empty has no effect on a field of
// those kinds, even at 0.
bool IsEmpty(const ojson& value) {
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()) ||
         (value.is_array() && value.empty());
}

// The lenient counterpart of ReadField: it has no error path and converts where that one refuses,
// for example a nonzero number to true.
ojson PulledValue(const FieldSpec& f, const json& value) {
  switch (f.kind) {
    case FieldKind::Text: return JsonText(value);
    case FieldKind::Int: return JsonInt(value);
    case FieldKind::Bool: return value.is_boolean() ? value.get<bool>() : JsonInt(value) != 0;
    case FieldKind::Float32:
      return Float32Value(
          static_cast<float>(value.is_number() ? value.get<double>() : static_cast<double>(JsonInt(value))));
    case FieldKind::Float64: return value.is_number() ? value.get<double>() : static_cast<double>(JsonInt(value));
    // Lists, nested records and Any are copied as they came, without applying the nested spec; an
    // unfilled one is therefore null.
    default: return ojson(value);
  }
}

}  // namespace

json Float32Value(float value) {
  // Whole values become JSON integers, because a double would be dumped as 1250.0. The limit keeps
  // the cast well inside the int64_t range.
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15f)
    return json(static_cast<int64_t>(value));
  char buffer[32];
  // to_chars gives the fewest digits that read back as the same float, and parsing those gives the
  // double nearest to them. So 9.9f is written as 9.9, where a plain cast would give
  // 9.899999618530273. It writes no terminating zero, hence the std::string before strtod.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return json(static_cast<double>(value));
  return json(std::strtod(std::string(buffer, end).c_str(), nullptr));
}

std::string Float32Text(float value) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

// Walks the spec and not the input, which fixes the order and spelling of the keys and drops
// unknown ones. With kOptionV12Xpqq, {"OPTION1":"Red","x":1} becomes
// {"option1":"Red","option1Value":"","option2":"","option2Value":""}. The first field that fails
// ends the decoding.
Result<ojson> DecodeRecord(const json& object, const RecordSpec& spec) {
  if (!object.is_object()) return Fail(std::string("json: cannot unmarshal ") + object.type_name() + " into object");
  ojson record = ojson::object();
  for (const auto& field : spec) {
    auto value = ReadField(FieldIgnoreCase(object, field.key), field);
    if (!value) return value.failure();
    if (field.omit_empty && IsEmpty(*value)) continue;
    record[field.key] = std::move(value).value();
  }
  return record;
}

// An empty text fails here because it is not valid JSON, unlike in DecodeRecordText.
Result<std::vector<ojson>> DecodeRecords(std::string_view text, const RecordSpec& spec) {
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return Fail("invalid character in JSON text");
  std::vector<ojson> records;
  if (parsed.is_null()) return records;
  if (!parsed.is_array()) return Fail(std::string("json: cannot unmarshal ") + parsed.type_name() + " into list");
  for (const auto& item : parsed) {
    auto record = DecodeRecord(item, spec);
    if (!record) return record.failure();
    records.push_back(std::move(record).value());
  }
  return records;
}

Result<ojson> DecodeRecordText(std::string_view text, const RecordSpec& spec) {
  // Has to come before the parse, which would reject an empty text. The result still holds the
  // keys of the spec with their zero values, apart from empty ones marked omit_empty.
  if (text.empty()) return DecodeRecord(json::object(), spec);
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return Fail("invalid character in JSON text");
  return DecodeRecord(parsed.is_null() ? json::object() : parsed, spec);
}

std::string EncodeRecords(const std::vector<ojson>& records) {
  ojson list = ojson::array();
  for (const auto& r : records) list.push_back(r);
  // The replace handler puts U+FFFD in place of bytes that are not UTF-8, where the default one
  // would throw. No records give "[]".
  return list.dump(-1, ' ', false, json::error_handler_t::replace);
}

ojson PullRecord(const RecordSpec& spec, const json& product, int pull) {
  ojson record = ojson::object();
  for (const auto& f : spec) {
    // A key this pull does not fill is handed on as null, which PulledValue turns into the zero of
    // its kind. omit_empty is not looked at, so the key is written in any case.
    const bool filled = f.pulled_by == kAnyPull || f.pulled_by == pull;
    record[f.key] = PulledValue(f, filled ? FieldIgnoreCase(product, f.key) : json());
  }
  return record;
}

}  // namespace quvix::models

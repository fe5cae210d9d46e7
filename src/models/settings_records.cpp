// Settings records kept as JSON in fa_config rows.
#include "models/settings_records.h"

namespace quvix::models {

namespace {

// Each record is described once, as a list of (key, member) pairs; the JSON readers and writers
// walk that list, so key order and names live in one place.
template <typename Visitor>
void VisitCommonIni(CommonIni& r, Visitor&& v) {
  // The record is taken by mutable reference so that one list serves both Read, which assigns the
  // members, and Write. The order is the key order of the written JSON. The strings are the names
  // used in stored rows: after a rename, the value under the old key is no longer found and the
  // member keeps its default.
  v("publish_speed", r.publish_speed);
  v("del_image_speed", r.del_image_speed);
  v("del_local_image", r.del_local_image);
  v("public_description", r.public_description);
  v("description_sort", r.description_sort);
  v("use_huohao", r.use_huohao);
  v("use_huohao_sku", r.use_huohao_sku);
  v("use_huohao_sku_mb", r.use_huohao_sku_mb);
  v("use_variant_mb", r.use_variant_mb);
  v("use_variant_size_replace", r.use_variant_size_replace);
  v("use_size_preview", r.use_size_preview);
  v("use_qiniu_cos", r.use_qiniu_cos);
  v("save_to_draft", r.save_to_draft);
  v("qiniu_bucketname", r.qiniu_bucketname);
  v("qiniu_appkey", r.qiniu_appkey);
  v("qiniu_appsecret", r.qiniu_appsecret);
  v("qiniu_imageurl", r.qiniu_imageurl);
  v("public_description_yun", r.public_description_yun);
  v("save_to_draft_yun", r.save_to_draft_yun);
  v("method_name", r.method_name);
  v("use_huohao_skc", r.use_huohao_skc);
  v("use_huohao_skc_mb", r.use_huohao_skc_mb);
  v("english_title", r.english_title);
  v("first_sucai_image", r.first_sucai_image);
  v("use_single_skc", r.use_single_skc);
  v("first_skc_image", r.first_skc_image);
  v("gallery_type", r.gallery_type);
  v("use_replace_title", r.use_replace_title);
  v("use_rand_lunbo", r.use_rand_lunbo);
}

template <typename Visitor>
void VisitPublicData(PublicData& r, Visitor&& v) {
  v("quote_id", r.quote_id);
  v("excel_path", r.excel_path);
  v("image_path", r.image_path);
  v("lunbo_order", r.lunbo_order);
  v("chima_order", r.chima_order);
  // CommonIni has this key and the next one too, but the records are read separately and neither
  // value is carried over to the other.
  v("use_replace_title", r.use_replace_title);
  v("use_rand_lunbo", r.use_rand_lunbo);
}

template <typename Visitor>
void VisitTitleIni(TitleIni& r, Visitor&& v) {
  v("channel_id_txt", r.channel_id_txt);
  v("channel_id_img", r.channel_id_img);
}

template <typename Visitor>
void VisitImageIni(ImageIni& r, Visitor&& v) {
  v("channel_id", r.channel_id);
}

// Lenient: a value of the wrong kind is skipped and out keeps what it had. A text member ignores
// the number 5, and a numeric member ignores "5" but takes true as 1. Numbers pass through double,
// so an integer member gets 2 from 2.7.
template <typename T>
void ReadValue(const nlohmann::json& j, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (j.is_string()) out = j.get<std::string>();
  } else {
    if (j.is_number()) out = static_cast<T>(j.get<double>());
    else if (j.is_boolean()) out = j.get<bool>() ? 1 : 0;
  }
}

template <typename Record, typename VisitFn>
nlohmann::ordered_json Write(const Record& record, VisitFn visit) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // The visitors want a mutable record, so they walk a copy and the caller's stays const.
  Record copy = record;
  visit(copy, [&](const char* key, auto& member) {
    // int8_t is a character type in C++; widening it makes plain that the member is stored as a
    // number.
    if constexpr (std::is_same_v<std::decay_t<decltype(member)>, int8_t>) j[key] = static_cast<int>(member);
    else j[key] = member;
  });
  return j;
}

// Has no error result: input that is not an object gives a record of defaults, and a missing or
// null key leaves its member at the default. Keys must match in letter case, unlike in
// DecodeRecord.
template <typename Record, typename VisitFn>
Record Read(const nlohmann::json& j, VisitFn visit) {
  Record record;
  if (!j.is_object()) return record;
  visit(record, [&](const char* key, auto& member) {
    if (auto it = j.find(key); it != j.end()) ReadValue(*it, member);
  });
  return record;
}

}  // namespace

// The visitors are function templates and cannot be passed as arguments by name, so each is
// wrapped in a lambda that fixes the record type and leaves the visitor type open.
#define QUVIX_RECORD_JSON(Record, VisitFn)                              \
  nlohmann::ordered_json ToJson(const Record& r) {                      \
    return Write(r, [](Record& x, auto&& v) { VisitFn(x, v); });        \
  }                                                                     \
  Record Record##FromJson(const nlohmann::json& j) {                    \
    return Read<Record>(j, [](Record& x, auto&& v) { VisitFn(x, v); }); \
  }

// Expands to a ToJson overload for CommonIni and a function CommonIniFromJson, the name being
// joined from the first argument. A new record needs its own visitor above and a line here.
QUVIX_RECORD_JSON(CommonIni, VisitCommonIni)
QUVIX_RECORD_JSON(PublicData, VisitPublicData)
QUVIX_RECORD_JSON(TitleIni, VisitTitleIni)
QUVIX_RECORD_JSON(ImageIni, VisitImageIni)

#undef QUVIX_RECORD_JSON

}  // namespace quvix::models

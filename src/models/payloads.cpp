#include "models/payloads.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace quvix::models {

namespace {

using nlohmann::ordered_json;

Result<std::string> Dump(const ordered_json& j) {
  try {
    return j.dump();
  } catch (const nlohmann::json::exception& e) {
    return Fail(std::string("payload encoding failed: ") + e.what());
  }
}

// Reads keys of one object; the first problem is kept and every later read is skipped.
class Reader {
 public:
  explicit Reader(std::string_view text) {
    json_ = nlohmann::json::parse(text, nullptr, false);
    if (json_.is_discarded()) error_ = "payload is not valid JSON";
    else if (!json_.is_object()) error_ = "payload is not a JSON object";
  }

  void Int(const char* key, int64_t& out) {
    out = 0;
    const nlohmann::json* v = Find(key);
    if (!v) return;
    if (v->is_number_integer()) out = v->get<int64_t>();
    else Wrong(key, "an integer");
  }
  void Int(const char* key, int& out) {
    int64_t wide = 0;
    Int(key, wide);
    if (wide < INT32_MIN || wide > INT32_MAX) {
      Wrong(key, "a 32-bit integer");
      wide = 0;
    }
    out = static_cast<int>(wide);
  }
  void Text(const char* key, std::string& out) {
    out.clear();
    const nlohmann::json* v = Find(key);
    if (!v) return;
    if (v->is_string()) out = v->get<std::string>();
    else Wrong(key, "a string");
  }

  template <typename T>
  Result<T> Done(T value) {
    if (!error_.empty()) return Fail(error_);
    return value;
  }

 private:
  const nlohmann::json* Find(const char* key) {
    if (!error_.empty()) return nullptr;
    auto it = json_.find(key);
    if (it == json_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  void Wrong(const char* key, const char* kind) { error_ = std::string("payload key ") + key + " is not " + kind; }

  nlohmann::json json_;
  std::string error_;
};

}  // namespace

Result<std::string> EncodePayload(const UploadImgPayload& p) {
  ordered_json j;
  j["id"] = p.id;
  j["shop_id"] = p.shop_id;
  j["group_id"] = p.group_id;
  j["quote_id"] = p.quote_id;
  j["parent_path"] = p.parent_path;
  j["source_name"] = p.source_name;
  j["image_name"] = p.image_name;
  j["group_index"] = p.group_index;
  j["guid"] = p.guid;
  return Dump(j);
}

Result<std::string> EncodePayload(const PublicProductPayload& p) {
  ordered_json j;
  j["id"] = p.id;
  j["shop_id"] = p.shop_id;
  j["group_id"] = p.group_id;
  j["quote_id"] = p.quote_id;
  j["parent_path"] = p.parent_path;
  j["image_name"] = p.image_name;
  return Dump(j);
}

Result<std::string> EncodePayload(const PublicProductBoxPayload& p) {
  ordered_json j;
  j["msgtype"] = p.msgtype;
  j["shop_id"] = p.shop_id;
  j["goods_id"] = p.goods_id;
  j["goods_bid"] = p.goods_bid;
  j["shop_type"] = p.shop_type;
  j["pageno"] = p.pageno;
  j["totalpage"] = p.totalpage;
  return Dump(j);
}

Result<std::string> EncodePayload(const TxtTitlePayload& p) {
  ordered_json j;
  j["msgtype"] = p.msgtype;
  j["id"] = p.id;
  return Dump(j);
}

Result<std::string> EncodePayload(const AiImagePayload& p) {
  ordered_json j;
  j["msgtype"] = p.msgtype;
  j["image_id"] = p.image_id;
  j["image_url"] = p.image_url;
  j["id"] = p.id;
  return Dump(j);
}

Result<std::string> EncodePayload(const DelImagePayload& p) {
  ordered_json j;
  j["image_id"] = p.image_id;
  j["image_url"] = p.image_url;
  j["cmdtype"] = p.cmdtype;
  return Dump(j);
}

Result<UploadImgPayload> DecodeUploadImgPayload(std::string_view json) {
  Reader r(json);
  UploadImgPayload p;
  r.Int("id", p.id);
  r.Int("shop_id", p.shop_id);
  r.Int("group_id", p.group_id);
  r.Text("quote_id", p.quote_id);
  r.Text("parent_path", p.parent_path);
  r.Text("source_name", p.source_name);
  r.Text("image_name", p.image_name);
  r.Int("group_index", p.group_index);
  r.Text("guid", p.guid);
  return r.Done(std::move(p));
}

Result<PublicProductPayload> DecodePublicProductPayload(std::string_view json) {
  Reader r(json);
  PublicProductPayload p;
  r.Int("id", p.id);
  r.Int("shop_id", p.shop_id);
  r.Int("group_id", p.group_id);
  r.Text("quote_id", p.quote_id);
  r.Text("parent_path", p.parent_path);
  r.Text("image_name", p.image_name);
  return r.Done(std::move(p));
}

Result<PublicProductBoxPayload> DecodePublicProductBoxPayload(std::string_view json) {
  Reader r(json);
  PublicProductBoxPayload p;
  r.Text("msgtype", p.msgtype);
  r.Int("shop_id", p.shop_id);
  r.Text("goods_id", p.goods_id);
  r.Int("goods_bid", p.goods_bid);
  r.Int("shop_type", p.shop_type);
  r.Int("pageno", p.pageno);
  r.Int("totalpage", p.totalpage);
  return r.Done(std::move(p));
}

Result<TxtTitlePayload> DecodeTxtTitlePayload(std::string_view json) {
  Reader r(json);
  TxtTitlePayload p;
  r.Text("msgtype", p.msgtype);
  r.Int("id", p.id);
  return r.Done(std::move(p));
}

Result<AiImagePayload> DecodeAiImagePayload(std::string_view json) {
  Reader r(json);
  AiImagePayload p;
  r.Text("msgtype", p.msgtype);
  r.Text("image_id", p.image_id);
  r.Text("image_url", p.image_url);
  r.Int("id", p.id);
  return r.Done(std::move(p));
}

Result<DelImagePayload> DecodeDelImagePayload(std::string_view json) {
  Reader r(json);
  DelImagePayload p;
  r.Text("image_id", p.image_id);
  r.Text("image_url", p.image_url);
  r.Text("cmdtype", p.cmdtype);
  return r.Done(std::move(p));
}

}  // namespace quvix::models

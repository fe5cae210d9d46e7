// The JSON payloads of the six task types.
#include "models/payloads.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/utf8.h"

namespace quvix::models {

namespace {

using nlohmann::ordered_json;

// Turns the exception nlohmann throws on text that is not UTF-8 into a Fail result, so the Result
// functions built on this do not throw for bad text. Writer::Text passes a bare string, which
// converts to a JSON string value, so what comes back already has its quotes and escapes.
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
    // The false turns parse exceptions off: bad text, an empty one included, gives a discarded
    // value instead. That has to be tested first, because a discarded value is not an object
    // either and would get the wrong message.
    json_ = nlohmann::json::parse(text, nullptr, false);
    if (json_.is_discarded()) error_ = "payload is not valid JSON";
    else if (!json_.is_object()) error_ = "payload is not a JSON object";
  }

  // Zeroes out first, so a missing, null or refused value leaves 0 and not what the member held
  // before. 5 is accepted, while 5.0 and "5" are errors, since neither is stored as a JSON
  // integer.
  void Int(const char* key, int64_t& out) {
    out = 0;
    const nlohmann::json* v = Find(key);
    if (!v) return;
    if (v->is_number_integer()) out = v->get<int64_t>();
    else Wrong(key, "an integer");
  }
  // Goes through the 64-bit overload so that 3000000000 is reported and not cut down to some other
  // number. If that read already failed, wide is 0 and passes the range test, so the first error
  // is not overwritten.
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

  // An error wins over the value, so a half-filled payload does not reach the caller.
  template <typename T>
  Result<T> Done(T value) {
    if (!error_.empty()) return Fail(error_);
    return value;
  }

 private:
  // Gives nullptr for an earlier error, a missing key and a null alike, and the callers then keep
  // their zero or empty value. This is also what keeps the first error: Wrong overwrites error_
  // without looking, but once error_ is set no later read gets as far as calling it. The pointer
  // leads into json_, which does not change after the constructor.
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

// Plain text goes out as it is; the encoder writes the rest (escapes, and refuses what is not UTF-8).
bool IsPlainText(std::string_view text) {
  // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would count as below 0x20
  // without the cast, sending such text down the slow path. Quotes, backslashes and control
  // characters are what JSON requires to be escaped.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return false;
  return platform::IsUtf8(text);
}

// Writes keys in the order they are visited, straight into the text: a batch encodes one payload
// per photo, and a JSON tree per payload cost more than the rest of its enqueue.
class Writer {
 public:
  template <typename T>
  void Int(const char* key, T& value) {
    Key(key);
    out_ += std::to_string(value);
  }
  // A name like a"b is not plain, so Dump returns it quoted and escaped, ready to append. When
  // Dump fails the key stays in out_ without a value, which does no harm because Done then returns
  // the failure and drops the text.
  void Text(const char* key, std::string& value) {
    Key(key);
    if (IsPlainText(value)) {
      out_ += '"';
      out_ += value;
      out_ += '"';
    } else if (auto encoded = Dump(value); encoded) {
      out_ += *encoded;
    } else if (!failure_) {
      failure_ = encoded.failure();
    }
  }
  // An empty out_ means no key was visited, so both braces are still owed. The text is moved out,
  // so a Writer is good for one call.
  Result<std::string> Done() {
    if (failure_) return *failure_;
    out_ += out_.empty() ? "{}" : "}";
    return std::move(out_);
  }

 private:
  // The opening brace comes with the first key, and an empty out_ is what marks it as first: id 7
  // and shop_id 3 become {"id":7,"shop_id":3}. Keys are appended unescaped, so they must be plain
  // literals.
  void Key(const char* key) {
    out_ += out_.empty() ? "{\"" : ",\"";
    out_ += key;
    out_ += "\":";
  }

  std::string out_;
  std::optional<Error> failure_;
};

// Each payload's keys, listed once for both directions.
template <typename V>
void VisitFields(UploadImgPayload& p, V& v) {
  // This order is the key order of the encoded text; decoding looks keys up by name and does not
  // depend on it.
  v.Int("id", p.id);
  v.Int("shop_id", p.shop_id);
  v.Int("group_id", p.group_id);
  v.Text("quote_id", p.quote_id);
  v.Text("parent_path", p.parent_path);
  v.Text("source_name", p.source_name);
  v.Text("image_name", p.image_name);
  v.Int("group_index", p.group_index);
  v.Text("guid", p.guid);
  v.Text("batch_date", p.batch_date);
}

template <typename V>
void VisitFields(PublicProductPayload& p, V& v) {
  v.Int("id", p.id);
  v.Int("shop_id", p.shop_id);
  v.Int("group_id", p.group_id);
  v.Text("quote_id", p.quote_id);
  v.Text("parent_path", p.parent_path);
  v.Text("image_name", p.image_name);
}

template <typename V>
void VisitFields(PublicProductBoxPayload& p, V& v) {
  v.Text("msgtype", p.msgtype);
  v.Int("shop_id", p.shop_id);
  v.Text("goods_id", p.goods_id);
  v.Int("goods_bid", p.goods_bid);
  // These last three members are int, so decoding them picks the overload with the 32-bit range
  // check.
  v.Int("shop_type", p.shop_type);
  v.Int("pageno", p.pageno);
  v.Int("totalpage", p.totalpage);
}

template <typename V>
void VisitFields(TxtTitlePayload& p, V& v) {
  v.Text("msgtype", p.msgtype);
  v.Int("id", p.id);
}

template <typename V>
void VisitFields(AiImagePayload& p, V& v) {
  // Reader::Text clears the member before it looks for the key, so a payload without msgtype
  // decodes to an empty text and not to the kImageCreate default of the struct. The same goes for
  // cmdtype in DelImagePayload.
  v.Text("msgtype", p.msgtype);
  v.Text("image_id", p.image_id);
  v.Text("image_url", p.image_url);
  v.Int("id", p.id);
}

template <typename V>
void VisitFields(DelImagePayload& p, V& v) {
  v.Text("image_id", p.image_id);
  v.Text("image_url", p.image_url);
  v.Text("cmdtype", p.cmdtype);
}

// Takes a copy because VisitFields needs a mutable reference, the form Reader has to write
// through; Writer itself only reads the members.
template <typename P>
Result<std::string> Encode(P p) {
  Writer w;
  VisitFields(p, w);
  return w.Done();
}

template <typename P>
Result<P> Decode(std::string_view json) {
  Reader r(json);
  P p;
  VisitFields(p, r);
  return r.Done(std::move(p));
}

}  // namespace

Result<std::string> EncodePayload(const UploadImgPayload& p) { return Encode(p); }
Result<std::string> EncodePayload(const PublicProductPayload& p) { return Encode(p); }
Result<std::string> EncodePayload(const PublicProductBoxPayload& p) { return Encode(p); }
Result<std::string> EncodePayload(const TxtTitlePayload& p) { return Encode(p); }
Result<std::string> EncodePayload(const AiImagePayload& p) { return Encode(p); }
Result<std::string> EncodePayload(const DelImagePayload& p) { return Encode(p); }

Result<UploadImgPayload> DecodeUploadImgPayload(std::string_view json) { return Decode<UploadImgPayload>(json); }
Result<PublicProductPayload> DecodePublicProductPayload(std::string_view json) {
  return Decode<PublicProductPayload>(json);
}
Result<PublicProductBoxPayload> DecodePublicProductBoxPayload(std::string_view json) {
  return Decode<PublicProductBoxPayload>(json);
}
Result<TxtTitlePayload> DecodeTxtTitlePayload(std::string_view json) { return Decode<TxtTitlePayload>(json); }
Result<AiImagePayload> DecodeAiImagePayload(std::string_view json) { return Decode<AiImagePayload>(json); }
Result<DelImagePayload> DecodeDelImagePayload(std::string_view json) { return Decode<DelImagePayload>(json); }

}  // namespace quvix::models

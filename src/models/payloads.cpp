// The JSON payloads of the six task types.
#include "models/payloads.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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

// The members of a payload's object as the parser meets them, without a JSON tree: a batch decodes
// one payload per photo. Only integers and texts are kept; other values are noted by kind.
class FlatObject : public nlohmann::json_sax<nlohmann::json> {
 public:
  enum class Kind { Null, Integer, Text, Other };
  struct Member {
    std::string key;
    Kind kind = Kind::Other;
    int64_t integer = 0;
    std::string text;
  };

  // "" when the text is one JSON object.
  std::string Parse(std::string_view text) {
    if (!nlohmann::json::sax_parse(text, this)) return "payload is not valid JSON";
    return is_object_ ? "" : "payload is not a JSON object";
  }
  // The last member of that name, as a JSON tree would keep it; null when absent or null.
  const Member* Find(std::string_view key) const {
    for (auto it = members_.rbegin(); it != members_.rend(); ++it)
      if (it->key == key) return it->kind == Kind::Null ? nullptr : &*it;
    return nullptr;
  }

  bool null() override {
    Value(Kind::Null);
    return true;
  }
  bool boolean(bool) override {
    Value(Kind::Other);
    return true;
  }
  bool number_integer(number_integer_t n) override { return Integer(n); }
  bool number_unsigned(number_unsigned_t n) override { return Integer(static_cast<int64_t>(n)); }
  bool number_float(number_float_t, const string_t&) override {
    Value(Kind::Other);
    return true;
  }
  bool string(string_t& text) override {
    if (Value(Kind::Text)) members_.back().text = std::move(text);
    return true;
  }
  bool binary(binary_t&) override {
    Value(Kind::Other);
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0) is_object_ = true;
    else Value(Kind::Other);
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) members_.emplace_back().key = std::move(name);  // only an object has keys at the top
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    Value(Kind::Other);
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A value at the top of the object belongs to the key just read, and says so; deeper ones and
  // those of a top that is not an object are skipped.
  bool Value(Kind kind) {
    if (depth_ != 1 || !is_object_ || members_.empty()) return false;
    members_.back().kind = kind;
    return true;
  }
  bool Integer(int64_t n) {
    if (Value(Kind::Integer)) members_.back().integer = n;
    return true;
  }

  std::vector<Member> members_;
  int depth_ = 0;
  bool is_object_ = false;
};

// Reads keys of one object; the first problem is kept and every later read is skipped.
class Reader {
 public:
  explicit Reader(std::string_view text) { error_ = object_.Parse(text); }

  void Int(const char* key, int64_t& out) {
    out = 0;
    const FlatObject::Member* v = Find(key);
    if (!v) return;
    if (v->kind == FlatObject::Kind::Integer) out = v->integer;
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
    const FlatObject::Member* v = Find(key);
    if (!v) return;
    if (v->kind == FlatObject::Kind::Text) out = v->text;
    else Wrong(key, "a string");
  }

  // An error wins over the value, so a half-filled payload does not reach the caller.
  template <typename T>
  Result<T> Done(T value) {
    if (!error_.empty()) return Fail(error_);
    return value;
  }

 private:
  const FlatObject::Member* Find(const char* key) const { return error_.empty() ? object_.Find(key) : nullptr; }
  void Wrong(const char* key, const char* kind) { error_ = std::string("payload key ") + key + " is not " + kind; }

  FlatObject object_;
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

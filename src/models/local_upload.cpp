// The rows of a local-upload batch: one image group and one product task per model, one image task
// per photo, and the per-product values kept as JSON in the product task.
#include "models/local_upload.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace quvix::models {

namespace {

// Converts database rows into batch records and packs the per-product values into the JSON text a
// product row carries. The row readers copy columns by name and leave that text undecoded;
// DecodeTaskText opens it when the values are needed. Encoding and decoding walk the same list of
// keys, so what one writes the other finds.
int IntOf(const platform::Row& row, std::string_view column) { return static_cast<int>(row.Int(column)); }

// The keys of TaskText, in the order they are written.
template <typename Visit>
void VisitTaskTextFloats(TaskText& t, Visit&& visit) {
  // These strings are the stored keys. Renaming one makes values saved under the old key read as
  // 0, since decoding skips absent keys.
  visit("length_double", t.length_double);
  visit("width_double", t.width_double);
  visit("height_double", t.height_double);
  visit("weight_double", t.weight_double);
  visit("supplier_price_double", t.supplier_price_double);
  visit("suggested_price_double", t.suggested_price_double);
}

}  // namespace

ImageGroup ImageGroupFromRow(const platform::Row& row) {
  ImageGroup g;
  g.id = row.Int("id");
  g.shop_id = row.Int("shop_id");
  g.quote_id = row.Text("quote_id");
  g.paixu_num = IntOf(row, "paixu_num");
  g.xinghaostr = row.Text("xinghaostr");
  g.lunbo_num = IntOf(row, "lunbo_num");
  g.valid = IntOf(row, "valid");
  g.create_time = row.Int("create_time");
  return g;
}

Product ProductFromRow(const platform::Row& row) {
  Product p;
  p.id = row.Int("id");
  p.shop_id = row.Int("shop_id");
  p.quote_id = row.Text("quote_id");
  p.group_id = row.Int("group_id");
  p.goods_title = row.Text("goods_title");
  p.english_title = row.Text("english_title");
  p.newxinghao = row.Text("newxinghao");
  p.newxinghaonick = row.Text("newxinghaonick");
  p.lunbo_shunxu = row.Text("lunbo_shunxu");
  p.single_shunxu = row.Text("single_shunxu");
  p.lunbo_num = IntOf(row, "lunbo_num");
  // Still JSON here; a malformed text shows up only when DecodeTaskText is called.
  p.tasktext = row.Text("tasktext");
  p.paixu_num = IntOf(row, "paixu_num");
  p.status = IntOf(row, "status");
  p.create_time = row.Int("create_time");
  p.update_time = row.Int("update_time");
  p.fail_reason = row.Text("fail_reason");
  return p;
}

std::string StoredBatchFolder(std::string image_path) {
  // Comes before the trimming so that a closing backslash is trimmed too: "D:\photos\" becomes
  // "D:/photos/", then "D:/photos", and gets one slash back.
  std::replace(image_path.begin(), image_path.end(), '\\', '/');
  // "…/photos" and "…/photos/" are one folder, stored one way.
  while (image_path.size() > 1 && image_path.back() == '/') image_path.pop_back();
  // A bare root is kept as "/" instead of becoming "//"; an empty path also comes out as "/".
  return image_path == "/" ? image_path : image_path + "/";
}

ImageTask ImageTaskFromRow(const platform::Row& row) {
  ImageTask t;
  t.id = row.Int("id");
  t.shop_id = row.Int("shop_id");
  t.quote_id = row.Text("quote_id");
  t.group_id = row.Int("group_id");
  t.paixu = IntOf(row, "paixu");
  t.localpath = row.Text("localpath");
  t.parent_path = row.Text("parent_path");
  t.oldname = row.Text("oldname");
  t.xinghaostr = row.Text("xinghaostr");
  t.status = IntOf(row, "status");
  t.valid = IntOf(row, "valid");
  t.image_url = row.Text("image_url");
  t.image_name = row.Text("image_name");
  t.bz = row.Text("bz");
  t.create_time = row.Int("create_time");
  return t;
}

std::string EncodeTaskText(const TaskText& text) {
  // The ordered type keeps keys in insertion order, where the plain one would sort them.
  nlohmann::ordered_json j;
  // The visitor takes a mutable reference because decoding writes through it, so encoding works on
  // a copy.
  TaskText copy = text;
  // The float is widened to a double: 0.1 is written as 0.10000000149011612 and narrows back to
  // the same float on reading.
  VisitTaskTextFloats(copy, [&](const char* key, float& value) { j[key] = value; });
  j["category"] = text.category;
  return j.dump();
}

Result<TaskText> DecodeTaskText(std::string_view json) {
  // With exceptions turned off, bad input yields a discarded value, which the next check turns
  // into a failure.
  auto j = nlohmann::json::parse(json, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Fail("TaskText 不是 JSON 对象");
  TaskText t;
  std::string error;
  VisitTaskTextFloats(t, [&](const char* key, float& value) {
    auto it = j.find(key);
    // An absent or null key keeps the default 0 and is no error.
    if (it == j.end() || it->is_null()) return;
    // The walk goes on after a wrong type, so with several the message names the last one.
    if (!it->is_number()) error = std::string("TaskText 字段类型错误: ") + key;
    else value = it->get<float>();
  });
  if (!error.empty()) return Fail(error);
  // Unlike the numbers, a category of another type is ignored and stays empty.
  if (auto it = j.find("category"); it != j.end() && it->is_string()) t.category = it->get<std::string>();
  return t;
}

}  // namespace quvix::models

#pragma once
// The rows of a local-upload batch: one image group and one product task per model, one image
// task per photo, and the per-product values kept as JSON in the product task.
#include <cstdint>
#include <string>

#include "models/lifecycle.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::models {

struct ImageGroup {
  int64_t id = 0;
  int64_t shop_id = 0;
  std::string quote_id;
  int paixu_num = 0;
  std::string xinghaostr;
  int lunbo_num = 0;
  int valid = 0;
  int64_t create_time = 0;
};

struct Product {
  int64_t id = 0;
  int64_t shop_id = 0;
  std::string quote_id;
  int64_t group_id = 0;
  std::string goods_title;
  std::string english_title;
  std::string newxinghao;
  std::string newxinghaonick;
  std::string lunbo_shunxu;   // carousel order
  std::string single_shunxu;  // size-picture order
  int lunbo_num = 0;
  std::string tasktext;  // TaskText as JSON
  int paixu_num = 0;
  int status = 0;
  int64_t create_time = 0;
  int64_t update_time = 0;
};

struct ImageTask {
  int64_t id = 0;
  int64_t shop_id = 0;
  std::string quote_id;
  int64_t group_id = 0;
  int paixu = 0;
  std::string localpath;    // file name
  std::string parent_path;  // batch folder, "/" separated, ending in "/"
  std::string oldname;
  std::string xinghaostr;
  int status = 0;
  int valid = 0;
  std::string image_url;
  std::string image_name;  // "width|height" once uploaded
  std::string bz;
  int64_t create_time = 0;
};

ImageGroup ImageGroupFromRow(const platform::Row& row);
Product ProductFromRow(const platform::Row& row);
ImageTask ImageTaskFromRow(const platform::Row& row);

// Per-product values from the title sheet: centimetres, kilograms, yuan (32-bit floats).
struct TaskText {
  float length_double = 0;
  float width_double = 0;
  float height_double = 0;
  float weight_double = 0;
  float supplier_price_double = 0;
  float suggested_price_double = 0;
  std::string category;
};

std::string EncodeTaskText(const TaskText& text);
Result<TaskText> DecodeTaskText(std::string_view json);

}  // namespace quvix::models

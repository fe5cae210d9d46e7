#pragma once
// The rows of a local-upload batch: one image group and one product task per model, one image
// task per photo, and the per-product values kept as JSON in the product task.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
  std::string fail_reason;  // why the ERP refused its last listing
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

// A batch about to be written: one group and product per model, one photo row per file. The ids
// are filled in once the rows exist.
struct NewBatchPhoto {
  std::string source_name;  // the file as found under the model's folder
  std::string oldname;      // the name the upload gives it
  int64_t id = 0;
};
struct NewBatchGroup {
  std::string model;
  int paixu_num = 0;
  std::string goods_title;
  std::string english_title;
  std::string nick;
  std::string tasktext;  // TaskText as JSON
  std::string carousel;  // this product's carousel order
  std::vector<NewBatchPhoto> photos;
  int64_t id = 0;
};
struct NewBatch {
  int64_t shop_id = 0;
  std::string quote_id;
  std::string size_order;
  int product_status = kProductWaiting;
  std::string folder;  // as StoredBatchFolder spells it
  int64_t created = 0;
  std::vector<NewBatchGroup> groups;
};

// The batch folder as its photo rows keep it: forward slashes and a closing "/".
std::string StoredBatchFolder(std::string image_path);

// Runs of whole groups of about `limit` photos: what is written and queued at once, so that a
// batch of any size holds no more than one run's rows and payloads.
template <typename Group>
std::vector<std::span<const Group>> PhotoRuns(const std::vector<Group>& groups, size_t limit) {
  std::vector<std::span<const Group>> runs;
  size_t start = 0, photos = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    photos += groups[i].photos.size();
    if (photos >= limit || i + 1 == groups.size()) {
      runs.emplace_back(groups.data() + start, i + 1 - start);
      start = i + 1;
      photos = 0;
    }
  }
  return runs;
}

// The failed list's filter as the page sends it. position: 1 publish, 2 draft box, else both;
// state: 0 all, else the page's status + 1 (draft tab: status − 9).
struct FailedListFilter {
  int64_t shop_id = 0;
  int64_t position = 0;
  int64_t state = 0;
  std::string quote_id;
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

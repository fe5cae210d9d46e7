#pragma once
// Goods of the draft box as the program keeps them (fa_productbox): pulled from the ERP's draft
// box, then read, given templates and posted step by step.
#include <cstdint>
#include <string>
#include <vector>

namespace quvix::models {

// A row as the goods list shows it.
struct DraftGoods {
  int64_t id = 0;
  int64_t shop_id = 0;
  std::string goods_id;
  std::string goods_title;
  int64_t sizemb_id = 0;
  int64_t productmb_id = 0;
  int64_t quotemb_id = 0;
  int64_t status = 0;
  int64_t step_status = 0;
  int64_t is_pullok = 0;
  int64_t create_time = 0;
  int64_t update_time = 0;
};

// A draft just pulled from the ERP's list.
struct PulledDraft {
  std::string goods_id;
  std::string title;
  std::string main_image;
  std::string variations;
  int64_t category_id = 0;
};

// The goods list's filter as the page sends it: each value is the column's + 1, 0 for any.
struct DraftListFilter {
  int64_t shop_id = 0;
  int64_t step = 0;
  int64_t status = 0;
  int64_t goods_id = 0;  // 0 for any
};

// The rows a manual action picks: the chosen ids of the shop (all of them when none are chosen)
// whose step lies in [lowest_step, highest_step].
struct DraftRowChoice {
  int64_t shop_id = 0;
  std::vector<int64_t> ids;
  int lowest_step = 0;
  int highest_step = 0;
};

}  // namespace quvix::models

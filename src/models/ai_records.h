#pragma once
// The AI side's records: a job's prompt settings, title and image orders, title templates, and the
// catalogue of platforms and model channels. Column names differ (see the glossary); the stores
// map them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/lifecycle.h"

namespace quvix::models {

// What a job or a title template tells the model besides the source: the rule and the affixes a
// title gets (qianzhui_*/houzhui_* columns).
struct AiPrompt {
  std::string text;  // prompt
  std::string prefix_cn;
  std::string suffix_cn;
  std::string prefix_en;
  std::string suffix_en;
  std::string negative;  // prompt_native: kept with the job, not sent
};

// One job's settings (fa_temp_order_mb); its orders find them by guid.
struct AiJob {
  std::string guid;
  AiPrompt prompt;
  std::string photo_folder;  // localpath: "/"-separated, with a trailing "/"
};

struct TitleOrder {
  int64_t id = 0;
  int status = kAiOrderWaiting;
  int title_type = 0;
  std::string source_title;  // title_cn; empty for photo orders
  int64_t channel_id = 0;
  std::string guid;
  double ratio = 0;
  std::string image_name;
  std::string model_number;  // xinghao
  // What the list shows besides.
  int64_t template_id = 0;  // mb_id
  std::string result_cn;    // title_cn_end: the title, or why it failed
  std::string result_en;    // title_en_end
  std::string fail_reason;
  int64_t create_time = 0;
  int64_t update_time = 0;
};

struct ImageOrder {
  int64_t id = 0;
  int status = kAiOrderWaiting;
  std::string picture_text;  // goods_title
  std::string model_number;  // xinghao
  std::string image_name;
  int64_t channel_id = 0;
  std::string guid;
  double ratio = 0;
  int width = 0;
  int height = 0;
  // What the list shows besides.
  std::string saved_picture;  // title_cn
  std::string task_id;
  int64_t query_num = 0;
  std::string fail_reason;
  int64_t create_time = 0;
  int64_t update_time = 0;
};

// What a finished run writes to its order besides its status; image orders also keep the picture
// saved and the provider's task.
struct AiOrderOutcome {
  std::string result_cn;  // title_cn_end: the title, or why it failed
  std::string fail_reason;
  std::optional<std::string> saved_picture;
  std::optional<std::string> task_id;
  std::optional<int64_t> query_num;
};
// A run that ended without a result: the reason is kept in both places.
AiOrderOutcome UnfinishedOutcome(const std::string& reason);

// One line of an order export: the order, its model number and its three texts as stored.
struct AiOrderExportLine {
  int64_t id = 0;
  std::string model_number;
  std::string title_cn;
  std::string result_cn;
  std::string result_en;
};
// The export sheet's cells of a line, in column order.
std::vector<std::string> ExportCells(const AiOrderExportLine& line);

// The list screens' filters: status (nothing for all) and the template id.
struct AiOrderFilter {
  std::optional<int64_t> status;
  std::optional<int64_t> template_id;
};

// A title template (fa_title_mb); its prompt's negative text is never kept.
struct TitleTemplate {
  int64_t id = 0;
  std::string name;  // mb_name
  AiPrompt prompt;
  int64_t status = 1;  // 1 in use
  int64_t create_time = 0;
  int64_t update_time = 0;
};

// The template list's filter: a status, or nothing for all.
struct TitleTemplateFilter {
  std::optional<int64_t> status;
};

// An AI platform (fa_ai_pt); keys as stored (sealed).
struct AiPlatform {
  int64_t number = 0;  // ptlx
  std::string name;    // ptname
  std::string apikey;
  std::string apisecret;
  int64_t status = 0;  // 1 listed
};

// A model channel (fa_title_bigmodel).
struct AiModelChannel {
  int64_t id = 0;
  int64_t channel_id = 0;  // catalogue number; orders and settings refer to it
  std::string channel_name;
  std::string api_path;
  int64_t platform = 0;  // ptlx
  int64_t kind = 0;      // lx: 1 text to title, 2 photo to title, 3 photo to photo
  std::string modelname;
  std::string remark;
  int64_t status = 0;  // 1 listed
  std::string params;
};

// A channel the seller adds by hand, with its platform's name for the list.
struct HandMadeChannel {
  int64_t id = 0;  // local row id; 0 for a new one
  int64_t channel_id = 0;
  int64_t platform = 0;  // ptlx
  int64_t kind = 0;      // lx
  std::string modelname;
  std::string remark;
  std::string platform_name;  // read only
};

}  // namespace quvix::models

#pragma once
// Settings records kept as JSON in fa_config rows.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace quvix::models {

// Where a settings record lives: the program's group, the record's title and its rule (a shop
// id, or empty for records shared by all shops).
struct ConfigKey {
  std::string group;
  std::string title;
  std::string rule;
};
// A stored record: its row and its JSON text.
struct ConfigRow {
  int64_t id = 0;
  std::string value;
};

// common_ini: a shop's upload settings. Keys in this order; missing keys read as 0 or "".
struct CommonIni {
  int64_t publish_speed = 0;
  int64_t del_image_speed = 0;
  int64_t del_local_image = 0;
  int64_t public_description = 0;
  int64_t description_sort = 0;
  int64_t use_huohao = 0;
  int64_t use_huohao_sku = 0;
  int64_t use_huohao_sku_mb = 0;
  int64_t use_variant_mb = 0;
  int64_t use_variant_size_replace = 0;
  int64_t use_size_preview = 0;
  int64_t use_qiniu_cos = 0;
  int64_t save_to_draft = 0;
  std::string qiniu_bucketname;
  std::string qiniu_appkey;     // a credential: sealed when stored
  std::string qiniu_appsecret;  // a credential: sealed when stored
  std::string qiniu_imageurl;
  int64_t public_description_yun = 0;
  int64_t save_to_draft_yun = 0;
  std::string method_name;
  int64_t use_huohao_skc = 0;
  int64_t use_huohao_skc_mb = 0;
  int64_t english_title = 0;
  int64_t first_sucai_image = 0;
  int64_t use_single_skc = 0;
  int64_t first_skc_image = 0;
  std::string gallery_type;
  int8_t use_replace_title = 0;
  int8_t use_rand_lunbo = 0;
};

nlohmann::ordered_json ToJson(const CommonIni& r);
CommonIni CommonIniFromJson(const nlohmann::json& j);

// public_ini: the last batch a shop submitted.
struct PublicData {
  std::string quote_id;
  std::string excel_path;
  std::string image_path;
  std::string lunbo_order;
  std::string chima_order;
  int64_t use_replace_title = 0;
  int64_t use_rand_lunbo = 0;
};
nlohmann::ordered_json ToJson(const PublicData& r);
PublicData PublicDataFromJson(const nlohmann::json& j);

// title_ini: the model channels for titles from text and from photos (0: none).
struct TitleIni {
  int64_t channel_id_txt = 0;
  int64_t channel_id_img = 0;
};
nlohmann::ordered_json ToJson(const TitleIni& r);
TitleIni TitleIniFromJson(const nlohmann::json& j);

// image_ini: the model channel for AI images.
struct ImageIni {
  int64_t channel_id = 0;
};
nlohmann::ordered_json ToJson(const ImageIni& r);
ImageIni ImageIniFromJson(const nlohmann::json& j);

}  // namespace quvix::models

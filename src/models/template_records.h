#pragma once
// Template rows as the screens, the imports and the publish worker hand them to the stores.
#include <cstdint>
#include <optional>
#include <string>

#include "models/template_kind.h"

namespace quvix::models {

// A replacement template (fa_template_replace); fields left empty keep the column's default.
struct NewTemplate {
  int64_t shop_id = 0;
  int64_t mblx = 0;
  int64_t imagelx = 0;
  std::string template_name;
  std::string template_content;
  std::string replaced_content;
  int64_t status = 1;
  int64_t num = 0;
  std::string quote_id;
  int64_t create_time = 0;
};

// Which of a shop's templates of one kind a screen or the publish worker wants.
struct TemplateFilter {
  int64_t shop_id = 0;
  int64_t mblx = 0;
  std::optional<int64_t> status;
  std::optional<int64_t> imagelx;
  std::optional<std::string> quote_id;
};

// A template's content and its replacement, as the publish worker applies them.
struct TemplatePair {
  std::string content;
  std::string replaced;
  int imagelx = 0;
};

// What a seller may edit of a template; unset fields stay as they are.
struct TemplateEdit {
  std::optional<std::string> template_name;
  std::optional<std::string> template_content;
  std::optional<std::string> replaced_content;
};

// A fixed picture or colour block of the shared library (fa_image_system_mb).
struct FixedImage {
  int64_t id = 0;
  int64_t shop_id = 0;
  int64_t mblx = 0;
  std::string localpath;
  std::string bz;
  int64_t length = 0;
  int64_t width = 0;
  std::string image_url;
  int64_t status = 1;
  int64_t update_time = 0;
};

// Draft-box templates read from the ERP (fa_size_mb kinds 1 and 2).
struct SizeTemplate {
  std::string id, template_name, option1, option2, value1, value2;
};
struct ProductTemplate {
  int64_t id = 0;
  std::string name, platform;
  std::string modules;  // JSON list of the template's own modules, keys in their fixed order
};

// The kinds of a draft-box template row (fa_size_mb.mblx).
enum class DraftTemplateKind : int64_t { Size = 1, Product = 2, Quote = 4 };
constexpr int64_t Mblx(DraftTemplateKind kind) { return static_cast<int64_t>(kind); }

// The size, product and quote templates a seller chose for draft goods (fa_size_mb ids).
struct DraftTemplateChoice {
  int64_t size_template_id = 0;
  int64_t product_template_id = 0;
  int64_t quote_template_id = 0;
};

}  // namespace quvix::models

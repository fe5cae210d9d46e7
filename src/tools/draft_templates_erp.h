#pragma once
// The ERP's size and product templates for the draft box: the categories a shop has used, the
// size templates of one category, and the first page of product templates.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/context.h"
#include "models/template_records.h"

namespace quvix::tools {

struct CategoryIds {
  bool ok = false;
  std::string text;  // comma-joined ids, or the failure
};
CategoryIds GetCateGoryIds(const command::Context& ctx, int64_t shop_id, const std::string& cookie, int shop_type);

using models::SizeTemplate;
struct SizeTemplates {
  bool ok = false;
  std::string text;
  std::vector<SizeTemplate> templates;
};
SizeTemplates GetOneSizeMb(const command::Context& ctx, const std::string& cookie, int64_t shop_id,
                           const std::string& category_id, int shop_type);

using models::ProductTemplate;
struct ProductTemplates {
  std::string Message;  // "success", or the failure shown to the user
  std::vector<ProductTemplate> templates;
  bool ok() const { return Message == "success"; }
};
ProductTemplates GetOneProductMb(const command::Context& ctx, const std::string& cookie, int64_t shop_id,
                                 int shop_type);

// One module as stored: id, puid (always 0), shopId, platform, templateId, data, moduleType, moduleName.
nlohmann::ordered_json ProductModule(const nlohmann::json& module);

}  // namespace quvix::tools

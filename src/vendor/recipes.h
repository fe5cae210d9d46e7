#pragma once
// Recipes: how the vendor service turns a draft and its templates into the listing text the
// upload step posts unchanged. Each is a pure function of the request record: it sends nothing,
// sees no cookie, and either gives the whole listing or a reason (never half a listing).
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace quvix::vendor {

using Recipe = Result<std::string> (*)(const nlohmann::json& request);

// Temu, full- or semi-managed (a draft that names a freight template is semi-managed): the
// draft's product record with the size template's sizes, the product template's modules and
// the quote template's size chart fields.
Result<std::string> ReworkTemuDraft(const nlohmann::json& request);
// The same for a local Temu shop's record.
Result<std::string> ReworkLocalTemuDraft(const nlohmann::json& request);
// AliExpress Choice: the draft's product record with the quote template's properties,
// qualifications, customs code, options, stock and package, checked against the category's
// Color and Size attributes.
Result<std::string> ReworkChoiceDraft(const nlohmann::json& request);

// The size template's sizes over the draft's variants: every colour of the draft in every size
// of the template, a new size copying the colour's first variant. Empty `size_value2` changes nothing.
Result<std::string> ApplySizeTemplate(const std::string& variants, const std::string& size_value2);
// The product template's modules after the draft's own description floors. Empty `modules`
// changes nothing.
Result<std::string> ApplyProductModules(const std::string& description, const std::string& modules);

struct RecipeEntry {
  std::string_view method;  // the quote template's method name
  std::string_view action;  // the path's last segment
  Recipe recipe;
};
// Every recipe the service answers.
const std::vector<RecipeEntry>& Recipes();
// The recipe of a method and action; nullptr when there is none.
Recipe FindRecipe(std::string_view method, std::string_view action);

}  // namespace quvix::vendor

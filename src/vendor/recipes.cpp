// The recipe table: a quote template's method name and the path's action choose the recipe.
#include "vendor/recipes.h"

#include <algorithm>

namespace quvix::vendor {

const std::vector<RecipeEntry>& Recipes() {
  static const std::vector<RecipeEntry> recipes = {
      {"demo", "applymoban_remote", ReworkTemuDraft},
      {"local", "applymoban_remote", ReworkLocalTemuDraft},
      {"demo", "applymoban_remote_type4", ReworkChoiceDraft},
      {"choice", "applymoban_remote", ReworkChoiceDraft},
  };
  return recipes;
}

Recipe FindRecipe(std::string_view method, std::string_view action) {
  const auto& recipes = Recipes();
  const auto it = std::find_if(recipes.begin(), recipes.end(),
                               [&](const RecipeEntry& e) { return e.method == method && e.action == action; });
  return it == recipes.end() ? nullptr : it->recipe;
}

}  // namespace quvix::vendor

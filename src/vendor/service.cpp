// The vendor service's router: the described paths to the recipes and the catalogue lists.
#include "vendor/service.h"

#include <mutex>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "tools/draft_vendor.h"
#include "vendor/recipes.h"

namespace quvix::vendor {

namespace {

// Routes a request by its path: two fixed paths return the catalogue's lists, and prefixed paths
// run a recipe over the JSON body. A recipe that refuses answers with status 200 and a reason,
// while a path that fits no route gives 404. The in-process entry loads one catalogue for the
// whole process and then goes through the same router.
constexpr std::string_view kApiPrefix = "/index.php/api/";

VendorAnswer Refused(const std::string& reason) {
  return {200, nlohmann::json{{"code", 1}, {"msg", "ThrowableError: " + reason}}.dump()};
}

// "/index.php/api/<method>/<action>" applies a recipe.
VendorAnswer ApplyRecipe(std::string_view path, std::string_view body) {
  const std::string_view rest = path.substr(kApiPrefix.size());
  // "demo/applymoban_remote" splits into method "demo" and action "applymoban_remote". A further
  // slash would stay in the action and match no recipe.
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {404, "{\"code\":404,\"msg\":\"ThrowableError: 没有这个接口\"}"};
  const std::string method(rest.substr(0, slash));
  const std::string action(rest.substr(slash + 1));
  if (!tools::IsSafeMethodName(method)) return Refused("方法名不合法: " + method);
  const Recipe recipe = FindRecipe(method, action);
  if (!recipe) return Refused("未知的模板方法: " + method + "/" + action);
  const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
  // A failed parse gives a discarded value, which is not an object, so this one test covers both
  // cases.
  if (!request.is_object()) return Refused("请求不是JSON对象");
  auto listing = recipe(request);
  if (!listing) return Refused(listing.error());
  return {200, *listing};
}

}  // namespace

VendorAnswer AnswerVendorRequest(const Catalogue& catalogue, std::string_view path, std::string_view body) {
  if (path == "/index/index/queryptlist") return {200, catalogue.platforms.dump()};
  if (path == "/index/index/querybigmodellist") return {200, catalogue.channels.dump()};
  if (path.substr(0, kApiPrefix.size()) == kApiPrefix) return ApplyRecipe(path, body);
  return {404, "{\"code\":404,\"msg\":\"ThrowableError: 没有这个接口\"}"};
}

VendorAnswer AnswerBuiltIn(const std::string& catalogue_file, std::string_view path, std::string_view body) {
  static std::once_flag once;
  static Catalogue catalogue;
  // The first call decides the file; later calls reuse that catalogue whatever path they pass, and
  // concurrent callers wait until loading ends.
  std::call_once(once, [&] {
    auto loaded = LoadCatalogue(catalogue_file);
    if (!loaded) {
      spdlog::error("[vendor] 模型目录读取失败, 使用内置目录: {}", loaded.error());
      loaded = LoadCatalogue("");
    }
    if (loaded) catalogue = std::move(loaded).value();
  });
  return AnswerVendorRequest(catalogue, path, body);
}

}  // namespace quvix::vendor

// Template sets and the SKU code rule shared by the families.
#include <spdlog/spdlog.h>

#include "handlers/listing/listing_flow.h"
#include "models/template_kind.h"
#include "platform/text.h"
#include "store/template_store.h"
#include "tools/listing_text.h"
#include "tools/shop_accounts.h"

namespace quvix::handlers::listing {

namespace {

// Loads a shop's active templates from the database and derives seller codes from them.
// LoadTemplateSet takes the row KindOf holds for the set, which carries the query settings and the
// messages for an empty result, and QuerySet turns it into a filter. SkuCode is a separate step:
// it works on a list loaded earlier and never touches the database.
struct SetKind {
  models::TemplateKind kind;
  bool by_quote;
  const char* empty_progress;  // "" when an empty set pushes nothing
  const char* empty_log;       // written after the family's tag when tagged
  bool tagged;
};

// A value other than Sku or Skc gets the variant row. The Skc row alone narrows the query to the
// task's quote.
const SetKind& KindOf(TemplateSet set) {
  static const SetKind kSku{models::TemplateKind::Sku, false, "[LOCALUP]---sku模板不能为空--",
                            "-error--sku模板为空-3--1-0-", true};
  static const SetKind kSkc{models::TemplateKind::Skc, true, "[LOCALUP]---skc模板不能为空--",
                            "【PublicProduct】-error--skc模板为空-3--1-2-", false};
  static const SetKind kVariant{models::TemplateKind::Variant, false,
                                "[LOCALUP]---变种属性模板长度为空-无法使用变种模板替换---",
                                "【PublicProduct】---3--2--1--- 变种属性模板长度为空-无法使用变种模板替换-", false};
  switch (set) {
    case TemplateSet::Sku: return kSku;
    case TemplateSet::Skc: return kSkc;
    case TemplateSet::Variant: break;
  }
  return kVariant;
}

Result<std::vector<models::TemplatePair>> QuerySet(const ListingRun& run, const SetKind& kind) {
  models::TemplateFilter active;
  active.shop_id = run.task.shop_id;
  active.mblx = models::Mblx(kind.kind);
  active.status = 1;
  if (kind.by_quote) active.quote_id = run.task.quote_id;
  return store::TemplatePairs(run.ctx.db, active);
}

}  // namespace

// A failed query and an empty result both give nullopt, so a returned list has at least one
// template. push_empty silences the progress line for an empty set, not the log entry.
std::optional<std::vector<Template>> LoadTemplateSet(const ListingRun& run, std::string_view tag, TemplateSet set,
                                                     bool push_empty) {
  const SetKind& kind = KindOf(set);
  auto rows = QuerySet(run, kind);
  if (!rows) {
    // Only the variant set names its database failure.
    if (set == TemplateSet::Variant)
      spdlog::error("[PublicProduct]----TaskText---3--2-0---数据库查询出错--shop_id={}---err={}", run.shop_id,
                    rows.error());
    return std::nullopt;
  }
  if (rows->empty()) {
    if (push_empty) run.Progress(kind.empty_progress);
    spdlog::error("{}{}", kind.tagged ? tag : std::string_view(), kind.empty_log);
    return std::nullopt;
  }
  std::vector<Template> templates;
  for (auto& pair : *rows) templates.push_back({std::move(pair.content), std::move(pair.replaced), pair.imagelx});
  return templates;
}

// nullopt tells the caller to keep the code it has: the setting is off or no template matched.
// Without templates the product's newxinghao is used as it stands.
std::optional<std::string> SkuCode(const models::CommonIni& settings, const std::vector<Template>& sku_templates,
                                   const models::Product& product, std::string_view option1, std::string_view option2) {
  if (settings.use_huohao_sku != 1) return std::nullopt;
  if (settings.use_huohao_sku_mb != 1) return product.newxinghao;
  const std::string second = platform::Trim(option2);
  // For options Red and M a template may name Red, M or Red|M. The first template in list order
  // that equals one of them wins, even if a later one names both.
  const std::string both = platform::Trim(option1) + "|" + second;
  for (const auto& t : sku_templates) {
    if (t.template_content != option1 && t.template_content != second && t.template_content != both) continue;
    spdlog::info("【PublicProduct】-6--1-1--找到模板了={}", t.template_content);
    return tools::GetNewSkuByMoban(t.replaced_content, product.newxinghao, product.newxinghaonick);
  }
  return std::nullopt;
}

}  // namespace quvix::handlers::listing

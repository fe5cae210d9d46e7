#pragma once
// The seller's title templates (fa_title_mb): a name with a prompt and title affixes, which the
// title screen fills a job from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/ai_records.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// One page, newest first.
Result<std::vector<models::TitleTemplate>> TitleTemplatePage(platform::DbPool& db,
                                                             const models::TitleTemplateFilter& filter, int64_t limit,
                                                             int64_t offset);
Result<int64_t> CountTitleTemplates(platform::DbPool& db, const models::TitleTemplateFilter& filter);
// Nothing when there is no template with this id.
Result<std::optional<models::TitleTemplate>> FindTitleTemplate(platform::DbPool& db, int64_t id);
// Templates in use, newest first: id and name only.
Result<std::vector<models::TitleTemplate>> TitleTemplatesInUse(platform::DbPool& db);

// A new template, in use.
Status AddTitleTemplate(platform::DbPool& db, const models::TitleTemplate& tmpl, int64_t now);
// The template's name and prompt; its status stays.
Status SaveTitleTemplate(platform::DbPool& db, const models::TitleTemplate& tmpl, int64_t now);
Status SetTitleTemplateStatus(platform::DbPool& db, int64_t id, int64_t status, int64_t now);
Status DeleteTitleTemplates(platform::DbPool& db, const std::vector<int64_t>& ids);

}  // namespace quvix::store

#pragma once
// The seller's templates: replacement templates (fa_template_replace), the shared fixed-picture
// library (fa_image_system_mb) and the draft box's templates (fa_size_mb).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/template_records.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// --- replacement templates ---

// One page of the templates the filter selects, oldest or newest first.
Result<platform::Rows> TemplatePage(platform::DbPool& db, const models::TemplateFilter& filter, bool oldest_first,
                                    int64_t limit, int64_t offset);
Result<int64_t> CountTemplates(platform::DbPool& db, const models::TemplateFilter& filter);
// Every template the filter selects, newest first (the screens' choice lists).
Result<platform::Rows> TemplateChoices(platform::DbPool& db, const models::TemplateFilter& filter);
// Content and replacement of the templates the filter selects, oldest first, as the publish
// worker applies them.
Result<std::vector<models::TemplatePair>> TemplatePairs(platform::DbPool& db, const models::TemplateFilter& filter);
// Whether the shop has a template of this kind with this content (and picture set, when given).
Result<bool> HasTemplateWithContent(platform::DbPool& db, int64_t shop_id, int64_t mblx, const std::string& content,
                                    std::optional<int64_t> imagelx);
Status AddTemplate(platform::DbPool& db, const models::NewTemplate& added);
// All or none: the first failed insert leaves the table as it was.
Status AddTemplates(platform::DbPool& db, const std::vector<models::NewTemplate>& added);
Status SetTemplateStatus(platform::DbPool& db, int64_t id, int64_t status);
// Writes only the fields the edit sets; an empty edit writes nothing.
Status EditTemplate(platform::DbPool& db, int64_t id, const models::TemplateEdit& edit);
Status DeleteTemplate(platform::DbPool& db, int64_t id);
// Only rows of this shop are deleted, whatever ids are named.
Status DeleteShopTemplates(platform::DbPool& db, int64_t shop_id, const std::vector<int64_t>& ids);

// --- fixed-picture library (shared by all shops) ---

Result<platform::Rows> FixedImagePage(platform::DbPool& db, int64_t limit, int64_t offset);
Result<int64_t> CountFixedImages(platform::DbPool& db);
// Every picture of one kind, oldest first.
Result<std::vector<models::FixedImage>> FixedImagesOfKind(platform::DbPool& db, int64_t mblx);
Status AddFixedImage(platform::DbPool& db, const models::FixedImage& image);
// All or none.
Status AddFixedImages(platform::DbPool& db, const std::vector<models::FixedImage>& images);
// Kind, note, size, address and time of the picture with image.id.
Status EditFixedImage(platform::DbPool& db, const models::FixedImage& image);
Status DeleteFixedImage(platform::DbPool& db, int64_t id);

// --- draft-box templates ---

Result<int64_t> CountDraftTemplates(platform::DbPool& db, int64_t shop_id, models::DraftTemplateKind kind);
// All or none.
Status AddSizeTemplates(platform::DbPool& db, int64_t shop_id, const std::vector<models::SizeTemplate>& templates,
                        int64_t now);
// Templates whose ERP id the shop already holds are skipped; all or none of the rest.
Status AddNewProductTemplates(platform::DbPool& db, int64_t shop_id,
                              const std::vector<models::ProductTemplate>& templates, int64_t now);
// The shop's templates of every kind, newest first, in the columns the screens show.
Result<platform::Rows> ShopDraftTemplates(platform::DbPool& db, int64_t shop_id);
// The whole row; nothing when it is gone.
Result<std::optional<platform::Row>> FindDraftTemplate(platform::DbPool& db, int64_t id);
Status RenameDraftTemplate(platform::DbPool& db, int64_t id, const std::string& name, int64_t now);
Status DeleteDraftTemplate(platform::DbPool& db, int64_t id);
Status DeleteShopDraftTemplates(platform::DbPool& db, int64_t shop_id);
// Whether the shop holds a quote template read from this quote id.
Result<bool> HasDraftQuoteTemplate(platform::DbPool& db, int64_t shop_id, const std::string& quote_id);
// Rewrites the shop's quote template of this quote id with `fields`.
Status UpdateDraftQuoteTemplate(platform::DbPool& db, int64_t shop_id, const std::string& quote_id,
                                const platform::Fields& fields);
// A new quote template: the quote id, the shop and the time come before `fields`.
Status AddDraftQuoteTemplate(platform::DbPool& db, int64_t shop_id, const std::string& quote_id,
                             const platform::Fields& fields, int64_t now);

}  // namespace quvix::store

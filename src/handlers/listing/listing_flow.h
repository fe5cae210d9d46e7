#pragma once
// The steps every marketplace listing shares: load the product task, its quote reference and the
// shop's settings, collect and order the uploaded photos, let the family build its record, then
// post the record as a one-entry ZIP and record the ERP's verdict. A family plugs in with data
// (which shared steps it runs, how it logs) and its own steps.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/context.h"
#include "handlers/listing/image_order.h"
#include "models/local_upload.h"
#include "models/payloads.h"
#include "models/quote.h"
#include "models/record_shape.h"
#include "models/settings_records.h"
#include "platform/result.h"
#include "tools/shop_accounts.h"

namespace quvix::handlers::listing {

using models::DecodeRecord;
using models::DecodeRecords;
using models::EncodeRecords;
using models::FieldKind;
using models::Float32Value;
using models::RecordSpec;

inline constexpr std::string_view kPublishTag = "【PublicProduct】";

// One replacement template as the listing steps match it.
struct Template {
  std::string template_content;
  std::string replaced_content;
  int imagelx = 0;
};

// Parallel lists in paixu order: prefix + image_url, image_url alone, "width|height".
struct PhotoLists {
  std::vector<std::string> full;
  std::vector<std::string> stored;
  std::vector<std::string> sizes;
};

// What the shared steps load, handed on to the family's own steps.
struct ListingRun {
  const command::Context& ctx;
  models::PublicProductPayload task;
  int shop_type = 0;
  std::string shop_id{};
  std::string cookie{};
  std::string group_id{};
  models::Quote quote{};
  models::Product product{};
  models::CommonIni settings{};
  int op = 2;  // 1 save to the draft box, 2 publish
  PhotoLists photos{};
  Carousel carousel{};
  // A read failed for a reason that may pass (the database away): the task is tried again.
  std::optional<Error> retry{};

  void Progress(std::string_view line) const;
};

class FamilySteps {
 public:
  virtual ~FamilySteps() = default;
  // Hooks between the shared steps; each false stops (the step has logged why).
  // Right after the settings (template sets, per-product inputs).
  virtual bool AfterSettings(ListingRun&) { return true; }
  // After the size-picture order check, before the photos (the platform record).
  virtual bool BeforePhotos(ListingRun&) { return true; }
  // After the photos and the carousel (sets a family loads late, so an empty photo list is
  // reported before them).
  virtual bool AfterPhotos(ListingRun&) { return true; }
  // The listing record (written with its keys in ascending order); an error is the stop line.
  virtual Result<nlohmann::json> BuildRecord(ListingRun& run) = 0;
};

// A colour block of the fixed-image library.
struct ColourBlock {
  int64_t id = 0;
  std::string image_url;
};

// What a family's record is built from: the shared steps' loads and the family's own sets.
struct ListingInput {
  int shop_type = 1;
  std::string shop_id;
  int op = 2;
  models::Quote quote;
  models::Product product;
  models::CommonIni settings;
  PhotoLists photos;
  Carousel carousel;
  std::vector<Template> sku_templates;
  std::vector<Template> skc_templates;
  std::vector<Template> variant_templates;
  models::TaskText task_text;       // read only for size replacement
  nlohmann::ordered_json platform;  // the quote's settings record
  std::vector<ColourBlock> colour_blocks;
  std::function<size_t(size_t)> draw;  // one of n, uniformly; random when unset
};

// The listing record, or the stop line; lines for the seller go to `progress`.
using RecordBuilder = Result<nlohmann::json> (*)(const ListingInput& in, std::vector<std::string>& progress);

// Completes `in` with the shared steps' loads, builds and pushes the builder's progress lines.
Result<nlohmann::json> BuildFromRun(const ListingRun& run, ListingInput& in, RecordBuilder build);

// Template kinds the families load.
enum class TemplateSet { Sku, Skc, Variant };
enum class Stage { BeforePhotos, AfterPhotos };
struct TemplateLoad {
  TemplateSet set;
  Stage stage;
  bool push_empty = true;
};

// A family told as data: which sets it loads and when, its platform record, its record builder.
struct ListingRecipe {
  std::vector<TemplateLoad> templates;
  const models::RecordSpec* platform_record = nullptr;
  // Decoded before the late template sets where the family reads its variants first, so a broken
  // variant list is what the log names.
  const models::RecordSpec* early_variants = nullptr;
  bool colour_blocks = false;
  RecordBuilder build = nullptr;
};

// How the ERP's reply is logged before it is decoded.
enum class ReplyLog { None, RecvBody, ShortTag };

struct ListingFamily {
  std::string_view tag;                       // starts the loading steps' log lines
  std::string_view zip_tag = kPublishTag;     // the ZIP failure line
  std::string_view record_tag = kPublishTag;  // the record's log and encoding lines
  bool check_size_order = true;               // single_shunxu must be present
  bool log_carousel = true;
  bool gate_shows_status = false;      // the status-gate line names id and status
  bool del_album_photos_only = false;  // IMAGE_DEL_SET only when the photos went to the album
  ReplyLog reply_log = ReplyLog::RecvBody;
  std::unique_ptr<FamilySteps> (*make_steps)() = nullptr;  // or, for a family told as data:
  const ListingRecipe* recipe = nullptr;
};

// The shop as the processor found it, cookie opened.
using ListingShop = tools::ShopWithCookie;

// Runs one product through the shared steps, the family's own and the submission to `endpoint`.
// Every stop is logged and leaves the product task as it was; an error asks the queue to try the
// task again (nothing was sent, or only the recording of an accepted listing is left).
Status RunListing(const command::Context& ctx, const ListingFamily& family, std::string_view endpoint,
                  const ListingShop& shop, const models::PublicProductPayload& task);

// Loads an active set of this shop (SKC templates: of this quote too). An empty set pushes its
// progress line where the kind has one (`push_empty` for variant templates) and stops.
std::optional<std::vector<Template>> LoadTemplateSet(const ListingRun& run, std::string_view tag, TemplateSet set,
                                                     bool push_empty = true);

// The SKU code rule: nullopt keeps the quote's code.
std::optional<std::string> SkuCode(const models::CommonIni& settings, const std::vector<Template>& sku_templates,
                                   const models::Product& product, std::string_view option1, std::string_view option2);

// Where the stored image addresses are relative to; nullopt when a needed prefix is missing.
std::optional<std::string> ImagePrefix(const models::CommonIni& settings, const command::AppSettings& app);

PhotoLists BuildPhotoLists(const std::vector<models::ImageTask>& photos, std::string_view prefix);

}  // namespace quvix::handlers::listing

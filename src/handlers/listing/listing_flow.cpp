// The steps every marketplace listing shares: load the product task, its quote reference and the
// shop's settings, collect and order the uploaded photos, let the family build its record, then
// post the record as a one-entry ZIP and record the ERP's verdict.
#include "handlers/listing/listing_flow.h"

#include <spdlog/spdlog.h>

#include "command/settings_store.h"
#include "handlers/listing/submission.h"
#include "models/template_kind.h"
#include "sse/progress.h"
#include "store/photo_store.h"
#include "store/product_store.h"
#include "store/quote_store.h"
#include "store/template_store.h"

namespace quvix::handlers::listing {

namespace {

using models::Product;

std::string Tagged(std::string_view tag, std::string_view text) { return std::string(tag) + std::string(text); }

// "Stop": the line is logged, nothing else happens to the product.
bool Stop(const std::string& line) {
  // The line goes in as an argument, not as the format string, so braces in an error text or in
  // JSON are printed as they are.
  spdlog::error("{}", line);
  return false;
}

// Fills run.quote, then run.product; the later steps read both. A transient failure is kept in
// run.retry before Stop, because Stop only returns false and RunListing needs the error to tell a
// retry from a final stop.
bool LoadQuoteAndProduct(ListingRun& run, std::string_view tag) {
  auto quote = store::FindQuote(run.ctx.db, run.task.quote_id);
  if (!quote && quote.kind() == ErrorKind::Transient) run.retry = quote.failure();
  if (!quote) return Stop(Tagged(tag, "-fa_quote---出错---1-1-error-: " + quote.error()));
  // The read itself worked but found no row. run.retry stays unset, so the task ends here instead
  // of being queued again.
  if (!quote->has_value()) return Stop(Tagged(tag, "-quoteInfo 为空--1-2-"));
  run.quote = std::move(**quote);
  auto product = store::FindProduct(run.ctx.db, run.task.id);
  if (!product && product.kind() == ErrorKind::Transient) run.retry = product.failure();
  if (!product) return Stop(Tagged(tag, "-fa_producttask---出错---2-1-error-: " + product.error()));
  if (!product->has_value()) return Stop(Tagged(tag, "-produtctInfo 为空---2-2--"));
  run.product = std::move(**product);
  return true;
}

// A product already published, saved or of unknown outcome is never sent again by itself; a
// sending one goes on so that the submission can record a verdict left unwritten.
bool PassStatusGate(const ListingRun& run, const ListingFamily& family) {
  // Reads run.product, so it must come after LoadQuoteAndProduct. The stop leaves run.retry unset,
  // which makes RunListing return Ok.
  const int status = run.product.status;
  const auto stage = models::StageOf(status);
  if (stage == models::ProductStage::Queued || stage == models::ProductStage::Sending) return true;
  std::string line = "【PublicProduct】-produtctInfo 订单处理过，不在处理---2-2--";
  if (family.gate_shows_status) line += fmt::format("id={}----status={}", run.product.id, status);
  return Stop(line);
}

bool LoadSettings(ListingRun& run) {
  auto settings = command::GetCommonIni(run.ctx, run.shop_id);
  // NotFound is picked out first because it has its own log line; the remaining kinds share the
  // one below, and of those only a transient one asks for another try.
  if (!settings && settings.kind() == ErrorKind::NotFound) return Stop("----3-1--店铺为空-");
  if (!settings && settings.kind() == ErrorKind::Transient) run.retry = settings.failure();
  if (!settings) return Stop("-fa_config---出错---0-2-error-: " + settings.error());
  run.settings = std::move(settings).value();
  // Only the exact value 1 saves to the draft box; 0 or another number publishes.
  run.op = run.settings.save_to_draft == 1 ? 1 : 2;
  return true;
}

// Needs run.settings for the address prefix and run.product for the log line, so it runs after
// both are loaded. On success run.photos holds at least one photo, which later code may rely on
// when it takes the first.
bool LoadPhotos(ListingRun& run, std::string_view tag) {
  auto photos = store::PhotosForListing(run.ctx.db, run.task.shop_id, run.task.quote_id, run.task.group_id);
  if (!photos && photos.kind() == ErrorKind::Transient) run.retry = photos.failure();
  if (!photos) return Stop(Tagged(tag, "-fa_imagetask---出错---3-2-error-: " + photos.error()));
  if (photos->empty()) return Stop(Tagged(tag, "-images 为空-3-3---"));
  auto prefix = ImagePrefix(run.settings, run.ctx.settings);
  // Only a missing prefix stops. An empty but present one passes, since ImagePrefix returns that
  // when the stored addresses are already complete.
  if (!prefix) return Stop(fmt::format("【PublicProduct】-域名 yuming_url 不能为空--id={}--", run.product.id));
  run.photos = BuildPhotoLists(*photos, *prefix);
  return true;
}

// Steps 1-11: everything up to the family's record.
bool LoadListing(ListingRun& run, const ListingFamily& family, FamilySteps& steps) {
  // The order in this chain matters: the gate needs the loaded product, and short-circuiting keeps
  // the settings from being read for a product that will not be sent.
  if (!LoadQuoteAndProduct(run, family.tag) || !PassStatusGate(run, family) || !LoadSettings(run)) return false;
  if (!steps.AfterSettings(run)) return false;
  if (family.check_size_order && run.product.single_shunxu.empty())
    return Stop(Tagged(family.tag, "-chimashunxu 为空-3-1--"));
  if (!steps.BeforePhotos(run) || !LoadPhotos(run, family.tag)) return false;
  if (family.log_carousel) spdlog::info("{}-轮播顺序--lunbo_shunxu={}", family.tag, run.product.lunbo_shunxu);
  // Positions are resolved against run.photos.full, so this follows LoadPhotos; it precedes
  // AfterPhotos so that the family's step finds the carousel ready.
  run.carousel = ApplyCarouselRule(run.product.lunbo_shunxu, run.photos.full);
  return steps.AfterPhotos(run);
}

// Each template set has its own switch in the shop's settings, and only the value 1 turns it on.
// Variant leaves the switch and is answered by the last line, which also gives the function a
// return on every path.
bool Wanted(const models::CommonIni& s, TemplateSet set) {
  switch (set) {
    case TemplateSet::Sku: return s.use_huohao_sku_mb == 1;
    case TemplateSet::Skc: return s.use_huohao_skc_mb == 1;
    case TemplateSet::Variant: break;
  }
  return s.use_variant_mb == 1;
}

// The fixed colour blocks (every shop's); false stops.
bool LoadColourBlocks(const ListingRun& run, std::vector<ColourBlock>& blocks) {
  // Only the kind is passed, not the shop or the quote. An empty library stops the listing, as a
  // family that asks for these blocks picks from them by id.
  auto images = store::FixedImagesOfKind(run.ctx.db, models::Mblx(models::TemplateKind::ColourBlock));
  if (!images) return false;
  if (images->empty()) return Stop("【PublicProduct】---4-1-3 没有固定色块图模板--");
  for (const auto& image : *images) blocks.push_back({image.id, image.image_url});
  return true;
}

// The steps of a family told as data.
class RecipeSteps : public FamilySteps {
 public:
  // Dereferences family.recipe, so a family without make_steps must set it. Both references are
  // kept, so the family and its recipe have to outlive this object.
  RecipeSteps(const ListingFamily& family) : family_(family), recipe_(*family.recipe) {}

  // Runs the early template sets, then decodes the quote's mbcontent into in_.platform. With no
  // platform_record in the recipe that field keeps its default value.
  bool BeforePhotos(ListingRun& run) override {
    if (!LoadSets(run, Stage::BeforePhotos)) return false;
    if (!recipe_.platform_record) return true;
    auto record = models::DecodeRecordText(run.quote.mbcontent, *recipe_.platform_record);
    if (!record) return Stop(Tagged(family_.tag, "---json解析出错--7--2-1-error-: " + record.error()));
    in_.platform = std::move(record).value();
    return true;
  }

  bool AfterPhotos(ListingRun& run) override {
    // The decoded list is thrown away; this is only a check made early so that its error is logged
    // ahead of the late sets. The record builder has to decode the list itself.
    if (recipe_.early_variants)
      if (auto variants = models::DecodeRecords(run.quote.variationliststr, *recipe_.early_variants); !variants)
        return Stop("Error unmarshaling JSON---5-9: " + variants.error());
    if (!LoadSets(run, Stage::AfterPhotos)) return false;
    return !recipe_.colour_blocks || LoadColourBlocks(run, in_.colour_blocks);
  }

  // in_ has been filled by the two hooks before this call, so BuildFromRun only adds the shared
  // loads to it.
  Result<nlohmann::json> BuildRecord(ListingRun& run) override { return BuildFromRun(run, in_, recipe_.build); }

 private:
  // Loads the recipe's sets for one stage, in the order listed. A set whose switch is off is
  // passed over without a log line and its vector stays empty, so the builder sees no templates of
  // that kind.
  bool LoadSets(const ListingRun& run, Stage stage) {
    for (const auto& load : recipe_.templates) {
      if (load.stage != stage || !Wanted(run.settings, load.set)) continue;
      auto loaded = LoadTemplateSet(run, family_.tag, load.set, load.push_empty);
      if (!loaded) return false;
      SetOf(load.set) = std::move(loaded).value();
    }
    return true;
  }

  // Returns a reference into in_, so the assignment in LoadSets replaces the stored set directly.
  std::vector<Template>& SetOf(TemplateSet set) {
    switch (set) {
      case TemplateSet::Sku: return in_.sku_templates;
      case TemplateSet::Skc: return in_.skc_templates;
      case TemplateSet::Variant: break;
    }
    return in_.variant_templates;
  }

  const ListingFamily& family_;
  const ListingRecipe& recipe_;
  ListingInput in_;
};

}  // namespace

void ListingRun::Progress(std::string_view line) const { sse::PushProgress(ctx.kv, line); }

// Overwrites the shared fields of the input with copies from the run. The template sets, platform
// record, colour blocks, task text and draw are not touched, so the family must have set those it
// needs before the call.
Result<nlohmann::json> BuildFromRun(const ListingRun& run, ListingInput& in, RecordBuilder build) {
  in.shop_type = run.shop_type;
  in.shop_id = run.shop_id;
  in.op = run.op;
  in.quote = run.quote;
  in.product = run.product;
  in.settings = run.settings;
  in.photos = run.photos;
  in.carousel = run.carousel;
  std::vector<std::string> progress;
  auto record = build(in, progress);
  // Pushed before the result is looked at, so the seller also gets the lines of a build that
  // failed.
  for (const auto& line : progress) run.Progress(line);
  return record;
}

std::optional<std::string> ImagePrefix(const models::CommonIni& settings, const command::AppSettings& app) {
  // Without the cloud storage switch the photos are addressed through the album endpoint, and the
  // gallery settings are not consulted.
  if (settings.use_qiniu_cos != 1) {
    if (app.endpoints.album_file.empty()) return std::nullopt;
    return app.endpoints.album_file;
  }
  // The aggregate image host stores complete addresses.
  if (settings.gallery_type == "2") return std::string();
  // The shop's own address wins over the application default; only when both are empty is the
  // prefix missing.
  std::string prefix = settings.qiniu_imageurl.empty() ? app.default_image_url : settings.qiniu_imageurl;
  if (prefix.empty()) return std::nullopt;
  return prefix;
}

// Each photo adds one entry to all three lists, so index i means the same photo in each. Position
// lookups count on this, and a photo skipped in one list would shift the others. The prefix is
// joined as it is, with no slash added.
PhotoLists BuildPhotoLists(const std::vector<models::ImageTask>& photos, std::string_view prefix) {
  PhotoLists lists;
  for (const auto& photo : photos) {
    lists.full.push_back(std::string(prefix) + photo.image_url);
    lists.stored.push_back(photo.image_url);
    lists.sizes.push_back(photo.image_name);
  }
  return lists;
}

Status RunListing(const command::Context& ctx, const ListingFamily& family, std::string_view endpoint,
                  const ListingShop& shop, const models::PublicProductPayload& task) {
  // The run holds ctx by reference but its own copies of the task and the cookie. Fields not named
  // here start from their defaults, so retry is unset until a read fails.
  ListingRun run{.ctx = ctx,
                 .task = task,
                 .shop_type = shop.shop_type,
                 .shop_id = std::to_string(shop.shop_id),
                 .cookie = shop.cookie,
                 .group_id = std::to_string(task.group_id)};
  // A family's own steps take precedence; the recipe is used only when make_steps is null.
  std::unique_ptr<FamilySteps> steps = family.make_steps ? family.make_steps() : std::make_unique<RecipeSteps>(family);
  // A stop without a stored error returns Ok, which tells the queue that the task is finished.
  // Only a failure kept in run.retry is handed back for another try.
  if (!LoadListing(run, family, *steps)) return run.retry ? Status(*run.retry) : Status::Ok();
  auto record = steps->BuildRecord(run);
  // The steps get the run as mutable, so they can set retry while building; the same rule as above
  // then applies to their error.
  if (!record) {
    Stop(record.error());
    return run.retry ? Status(*run.retry) : Status::Ok();
  }
  return SubmitListing(run, family, endpoint, *record);
}

}  // namespace quvix::handlers::listing

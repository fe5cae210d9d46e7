// A local-upload batch: a title sheet and a photo folder become one image group, one product task
// and one image task per photo, written in one transaction, then one upload task per photo; a
// batch whose uploads cannot all be queued is taken back.
#include "tools/batch_intake.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <system_error>
#include <thread>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "command/clock.h"
#include "command/redis_keys.h"
#include "command/settings_store.h"
#include "models/local_upload.h"
#include "models/payloads.h"
#include "models/template_kind.h"
#include "platform/queue/client.h"
#include "platform/utf8.h"
#include "platform/xlsx_reader.h"
#include "store/batch_store.h"
#include "store/quote_store.h"
#include "store/template_store.h"
#include "tasks/enqueue.h"
#include "tasks/enqueue_options.h"
#include "tools/listing_text.h"
#include "tools/photo_files.h"
#include "tools/upload_payloads.h"

namespace quvix::tools {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxTitleBytes = 500;
constexpr std::string_view kNickMark = "$$$$$";
constexpr int64_t kTemplateQuote = models::Mblx(models::TemplateKind::Quote);
constexpr int64_t kTemplatePictureOrder = models::Mblx(models::TemplateKind::PictureOrder);

// One accepted sheet row.
struct SheetItem {
  size_t row = 0;  // 0-based row of the sheet
  int paixu_num = 0;
  std::string model;
  std::string title;
  std::string english_title;
  std::string nick;
  models::TaskText text;
};

struct PlannedGroup {
  const SheetItem* item = nullptr;
  std::vector<std::string> photos;  // file names in upload order
};

const std::string& Cell(const std::vector<std::string>& row, size_t column) {
  static const std::string empty;
  return column < row.size() ? row[column] : empty;
}

// Sizes and prices far beyond any real goods: scaled into the listing's integers they would
// overflow, so such a cell is refused rather than sent as a garbage number.
constexpr float kMaxSheetNumber = 1e8f;
// Columns D to I: length, width, height, weight, supplier price, suggested price.
constexpr size_t kFirstNumberColumn = 3;
constexpr size_t kNumberColumns = 6;

// Not a number, or partly one, reads as 0; a number out of bounds (or inf, nan) reads as none.
std::optional<float> CellNumber(const std::string& text) {
  float value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size() || text.empty()) return 0.0f;
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  if (ec != std::errc()) return 0.0f;
  if (!std::isfinite(value) || std::fabs(value) > kMaxSheetNumber) return std::nullopt;
  return value;
}

std::string RowMessage(size_t row) {
  return "请检查 excel 里的 【货号】【中文标题】【英文标题】 单元格是否有空内容,长度不能超过500字符,错误行数：" +
         std::to_string(row);
}

bool BreaksRule(const std::vector<std::string>& row, const models::CommonIni& settings) {
  // The text cells reach the rows and the listing JSON, whose encoder refuses bad text.
  for (size_t column = 0; column < kFirstNumberColumn; ++column)
    if (!platform::IsUtf8(Cell(row, column))) return true;
  if (settings.use_variant_size_replace == 1)
    for (size_t column = kFirstNumberColumn; column < kFirstNumberColumn + kNumberColumns; ++column)
      if (!CellNumber(Cell(row, column))) return true;
  const std::string& title = Cell(row, 1);
  if (Cell(row, 0).empty() || title.empty() || title.size() > kMaxTitleBytes) return true;
  const std::string& english = Cell(row, 2);
  return settings.english_title == 1 && (english.empty() || english.size() > kMaxTitleBytes);
}

SheetItem ItemFromRow(const std::vector<std::string>& row, const models::CommonIni& settings) {
  SheetItem item;
  item.model = Cell(row, 0);
  item.title = Cell(row, 1);
  const std::string& c = Cell(row, 2);
  if (settings.english_title == 1) item.english_title = c;
  if (c.find(kNickMark) != std::string::npos) item.nick = c;
  if (settings.use_variant_size_replace == 1) {
    float* sizes[] = {&item.text.length_double, &item.text.width_double,          &item.text.height_double,
                      &item.text.weight_double, &item.text.supplier_price_double, &item.text.suggested_price_double};
    static_assert(std::extent_v<decltype(sizes)> == kNumberColumns);
    for (size_t i = 0; i < kNumberColumns; ++i)
      *sizes[i] = CellNumber(Cell(row, kFirstNumberColumn + i)).value_or(0.0f);
    if (settings.use_variant_mb == 1) item.text.category = c;
  }
  return item;
}

Result<platform::SheetRows> ReadSheet(const std::string& path) {
  auto reader = platform::XlsxReader::Open(path);
  if (!reader) return Fail("打开excel文件失败,错误原因：" + reader.error());
  auto rows = reader->ReadFirstSheet();
  if (!rows) return Fail("处理excel失败,错误原因：" + rows.error());
  return rows;
}

// Every non-empty row must pass the column rules; a model number may appear once.
Result<std::vector<SheetItem>> ReadTitleSheet(const std::string& path, const models::CommonIni& settings,
                                              std::vector<std::string>& words) {
  auto rows = ReadSheet(path);
  if (!rows) return rows.failure();
  std::vector<SheetItem> items;
  std::map<std::string, size_t> first_row;
  for (size_t i = 0; i < rows->size(); ++i) {
    const auto& row = (*rows)[i];
    if (row.empty()) continue;
    if (BreaksRule(row, settings)) return Fail(RowMessage(i));
    SheetItem item = ItemFromRow(row, settings);
    auto [seen, fresh] = first_row.emplace(item.model, i);
    if (!fresh)
      return Fail("excel 里的货号重复：" + item.model + "，错误行数：" + std::to_string(seen->second) + " 和 " +
                  std::to_string(i));
    if (!words.empty()) item.title = ReplaceTitile(words, item.title);
    item.row = i;
    item.paixu_num = static_cast<int>(items.size()) + 1;
    items.push_back(std::move(item));
  }
  if (items.empty()) return Fail("excel 内容为空");
  return items;
}

Status HasSubFolder(const fs::path& image_path) {
  std::error_code ec;
  fs::directory_iterator it(image_path, ec), end;
  if (ec) return Fail("读取图片目录失败1");
  for (; it != end; it.increment(ec)) {
    if (ec) return Fail("读取图片目录失败1");
    if (it->is_directory(ec)) return {};
  }
  return Fail("读取图片文件夹目录出错,请检查图片目录");
}

// A model's photos in upload order, or why its folder cannot be read; nothing when it has no folder.
using FolderScan = std::optional<Result<std::vector<std::string>>>;

FolderScan ScanModelFolder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return GetOneFolderImages(folder);
}

// A batch has a folder per model, a thousand or more, each a few system calls: a few threads read
// them side by side. A thread the system refuses leaves its share to the others.
std::vector<FolderScan> ScanModelFolders(const fs::path& image_path, const std::vector<SheetItem>& items) {
  constexpr size_t kFoldersPerThread = 100, kMaxThreads = 8;
  std::vector<FolderScan> scans(items.size());
  std::atomic<size_t> next{0};
  const auto scan = [&] {
    for (size_t i; (i = next.fetch_add(1)) < items.size();) scans[i] = ScanModelFolder(image_path / items[i].model);
  };
  const size_t threads = std::min(
      {kMaxThreads, size_t{std::max(1u, std::thread::hardware_concurrency())}, items.size() / kFoldersPerThread + 1});
  std::vector<std::jthread> helpers;
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(scan);
    } catch (const std::system_error&) {
      break;
    }
  }
  scan();
  return scans;
}

// Models whose folder is missing or holds no photo get no group.
Result<std::vector<PlannedGroup>> PlanGroups(const fs::path& image_path, const std::vector<SheetItem>& items) {
  if (Status found = HasSubFolder(image_path); !found) return found.failure();
  std::vector<FolderScan> scans = ScanModelFolders(image_path, items);
  std::vector<PlannedGroup> groups;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!scans[i]) continue;
    Result<std::vector<std::string>>& photos = *scans[i];
    if (!photos) return Fail("遍历图片文件夹出错3，错误原因：" + photos.error());
    if (photos->empty()) continue;
    groups.push_back(PlannedGroup{&items[i], std::move(photos).value()});
  }
  if (groups.empty()) return Fail("解析本地图片目录出错5,请检查 1.图片路径; 2.图片后缀名必须为jpg或者png");
  for (const PlannedGroup& group : groups)
    for (const std::string& name : group.photos)
      if (!IsPhotoNameOfModel(std::string_view(name).substr(name.rfind('/') + 1), group.item->model))
        return Fail("解析图片名称错误: 文件名 " + name +
                    " 不符合格式，并以 '_或-' 连接数字，后缀名必须为 jpg jpeg 或 png。");
  return groups;
}

std::string JoinedOrder(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "#" : "") + parts[i];
  return out;
}

// Each product shuffles the previous product's order again.
class CarouselOrder {
 public:
  CarouselOrder(const std::string& order, bool shuffle) : order_(order), shuffle_(shuffle) {
    for (size_t start = 0;;) {
      const size_t hash = order.find('#', start);
      parts_.push_back(order.substr(start, hash == std::string::npos ? std::string::npos : hash - start));
      if (hash == std::string::npos) break;
      start = hash + 1;
    }
  }
  std::string Next() {
    if (!shuffle_) return order_;
    std::shuffle(parts_.begin(), parts_.end(), rng_);
    return JoinedOrder(parts_);
  }

 private:
  std::string order_;
  bool shuffle_;
  std::vector<std::string> parts_;
  std::mt19937_64 rng_{std::random_device{}()};
};

models::NewBatchGroup NewGroup(const PlannedGroup& group, std::string carousel) {
  const SheetItem& item = *group.item;
  models::NewBatchGroup out{item.model,
                            item.paixu_num,
                            item.title,
                            item.english_title,
                            item.nick,
                            models::EncodeTaskText(item.text),
                            std::move(carousel),
                            {},
                            0};
  for (size_t i = 0; i < group.photos.size(); ++i)
    out.photos.push_back({group.photos[i],
                          item.model + "-" + std::to_string(i + 1) + fs::path(group.photos[i]).extension().string(),
                          0});
  return out;
}

// Every run in one transaction: a batch is written whole or not at all.
Result<std::vector<models::NewBatchGroup>> WriteBatch(const command::Context& ctx, int64_t shop_id,
                                                      const PublicProductArgs& args, const models::CommonIni& settings,
                                                      const std::vector<PlannedGroup>& groups,
                                                      size_t photos_per_chunk) {
  models::NewBatch batch{shop_id,
                         args.quote_id,
                         args.chima_order,
                         models::ProductStatus(models::ProductStage::Waiting, settings.save_to_draft == 1),
                         models::StoredBatchFolder(args.image_path),
                         static_cast<int64_t>(std::time(nullptr)),
                         {}};
  CarouselOrder carousel(args.lunbo_order, settings.use_rand_lunbo == 1);
  batch.groups.reserve(groups.size());
  for (const PlannedGroup& group : groups) batch.groups.push_back(NewGroup(group, carousel.Next()));
  if (Status written = store::WriteNewBatch(ctx.db, batch, photos_per_chunk); !written) {
    spdlog::error("【PublicProduct】-11---数据入库失败: {}", written.error());
    return Prefixed("数据入库失败：", written.failure());
  }
  return std::move(batch.groups);
}

struct AutoTemplate {
  int64_t mblx;
  int64_t imagelx;
  const std::string& content;
  const char* failure;
};

// Adds a template when the shop has none with this content (quote templates match on content
// alone, picture orders also on their kind); only a failed lookup is reported.
Status AddTemplateOnce(const command::Context& ctx, int64_t shop_id, const AutoTemplate& t) {
  const auto kind = t.mblx == kTemplatePictureOrder ? std::optional<int64_t>(t.imagelx) : std::nullopt;
  auto found = store::HasTemplateWithContent(ctx.db, shop_id, t.mblx, t.content, kind);
  if (!found) return Prefixed(t.failure, found.failure());
  if (*found) return {};
  models::NewTemplate added;
  added.shop_id = shop_id;
  added.mblx = t.mblx;
  added.imagelx = t.imagelx;
  added.template_name = "自动添加";
  added.template_content = t.content;
  added.status = 1;
  added.create_time = static_cast<int64_t>(std::time(nullptr));
  if (Status stored = store::AddTemplate(ctx.db, added); !stored)
    spdlog::warn("【PublicProduct】-12---自动添加模板失败: {}", stored.error());
  return {};
}

Status AddAutoTemplates(const command::Context& ctx, int64_t shop_id, const PublicProductArgs& args) {
  const AutoTemplate templates[] = {
      {kTemplateQuote, 0, args.quote_id, "引用产品ID操作错误"},
      {kTemplatePictureOrder, 1, args.lunbo_order, "轮播图顺序操作错误"},
      {kTemplatePictureOrder, 2, args.chima_order, "尺码图顺序操作错误"},
  };
  for (const AutoTemplate& t : templates) {
    if (t.mblx == kTemplatePictureOrder && t.content.empty()) continue;
    if (Status s = AddTemplateOnce(ctx, shop_id, t); !s) return s;
  }
  return {};
}

std::string EnqueueFailure(tasks::EnqueueStep step) { return "插入队列出错" + std::to_string(static_cast<int>(step)); }

// One upload token per photo of the batch, in the order of its groups and photos.
std::vector<std::string> DrawTokens(const std::vector<models::NewBatchGroup>& groups) {
  size_t photos = 0;
  for (const models::NewBatchGroup& group : groups) photos += group.photos.size();
  return NewUploadTokens(photos);
}

// Every token is stored before any upload is queued: a worker drops a photo without one.
Status StoreTokens(platform::Kv& kv, const std::string& hash, const std::vector<models::NewBatchGroup>& groups,
                   const std::vector<std::string>& tokens) {
  constexpr size_t kTokensPerCommand = 1000;
  auto stream = kv.OpenStream();
  if (!stream) return stream.failure();
  std::vector<std::string> argv;
  size_t next = 0;
  for (const models::NewBatchGroup& group : groups)
    for (const models::NewBatchPhoto& photo : group.photos) {
      if (argv.empty()) argv = {"HSET", hash};
      argv.push_back(std::to_string(photo.id));
      argv.push_back(tokens[next++]);
      if (argv.size() == 2 + 2 * kTokensPerCommand || next == tokens.size()) {
        if (Status sent = stream->Send(argv); !sent) return sent;
        argv.clear();
      }
    }
  return stream->Finish();
}

// Groups publish_speed seconds apart; all photos of a group start together. `index` is the place
// of the chunk's first group in the batch, `tokens` its photos' tokens.
std::vector<tasks::PlannedUpload> PlanUploads(int64_t shop_id, const PublicProductArgs& args,
                                              const models::CommonIni& settings,
                                              std::span<const models::NewBatchGroup> chunk, size_t index,
                                              std::span<const std::string> tokens, const std::string& date) {
  std::vector<tasks::PlannedUpload> uploads;
  for (const models::NewBatchGroup& group : chunk) {
    const int g = static_cast<int>(index++);
    const auto options = tasks::UploadBatchOptions(static_cast<int>(settings.publish_speed), g);
    const std::string folder = (fs::path(args.image_path) / group.model).string();
    for (const models::NewBatchPhoto& photo : group.photos)
      uploads.push_back({NewBatchUpload({photo.id, shop_id, group.id, args.quote_id, folder, photo.source_name,
                                         photo.oldname, g, tokens[uploads.size()]},
                                        date),
                         options});
  }
  return uploads;
}

// A batch whose uploads could not all be queued is taken back whole: its tokens go (when any were
// stored: `token_hash`), so workers drop what was queued already, and so do its rows, so the
// seller can send it again.
void UndoBatch(const command::Context& ctx, const std::vector<models::NewBatchGroup>& groups, size_t photos_per_chunk,
               const std::string* token_hash) {
  for (std::span<const models::NewBatchGroup> chunk : models::PhotoRuns(groups, photos_per_chunk)) {
    std::vector<int64_t> ids;
    for (const models::NewBatchGroup& group : chunk) ids.push_back(group.id);
    if (token_hash) {
      std::vector<std::string> tokens = {"HDEL", *token_hash};
      for (const models::NewBatchGroup& group : chunk)
        for (const models::NewBatchPhoto& photo : group.photos) tokens.push_back(std::to_string(photo.id));
      if (auto dropped = ctx.kv.Command(tokens); !dropped)
        spdlog::error("【PublicProduct】-13---撤回上传令牌失败: {}", dropped.error());
    }
    if (Status deleted = store::DeleteBatchGroups(ctx.db, ids); !deleted)
      spdlog::error("【PublicProduct】-13---撤回批次失败: {}", deleted.error());
  }
}

// Every token first, then the uploads chunk by chunk on one stream: Redis stores a chunk while
// the next is built.
Status EnqueueUploads(const command::Context& ctx, int64_t shop_id, const PublicProductArgs& args,
                      const models::CommonIni& settings, const std::vector<models::NewBatchGroup>& groups,
                      size_t photos_per_chunk) {
  const std::string date = command::LocalDateKey(ctx.clock.Now());
  const std::string hash = command::ImgUploadUuidHash(date, shop_id);
  const std::vector<std::string> tokens = DrawTokens(groups);
  const auto failed = [&](std::string_view what, const std::string& error, tasks::EnqueueStep step) {
    spdlog::error("【PublicProduct】-13---{}: {}", what, error);
    UndoBatch(ctx, groups, photos_per_chunk, &hash);
    return Status(Fail(EnqueueFailure(step)));
  };
  if (Status s = StoreTokens(ctx.kv, hash, groups, tokens); !s)
    return failed("写入上传令牌失败", s.error(), tasks::EnqueueStep::Encode);

  auto stream = ctx.kv.OpenStream();
  if (!stream) return failed("插入队列出错", stream.error(), tasks::EnqueueStep::Enqueue);
  platform::queue::Client client(ctx.kv);
  size_t first_photo = 0;
  for (std::span<const models::NewBatchGroup> chunk : models::PhotoRuns(groups, photos_per_chunk)) {
    const auto uploads = PlanUploads(shop_id, args, settings, chunk, static_cast<size_t>(chunk.data() - groups.data()),
                                     std::span(tokens).subspan(first_photo), date);
    first_photo += uploads.size();
    if (tasks::EnqueueOutcome outcome = tasks::EnqueueAll(client, *stream, uploads); !outcome.ok())
      return failed("插入队列出错", outcome.error, outcome.failed);
  }
  if (Status done = stream->Finish(); !done) return failed("插入队列出错", done.error(), tasks::EnqueueStep::Enqueue);
  if (auto expired = ctx.kv.Expire(hash, command::kDayKeyLifetime); !expired)
    spdlog::warn("【PublicProduct】-13---设置令牌过期时间失败: {}", expired.error());
  return {};
}

Status SaveLastPublish(const command::Context& ctx, int64_t shop_id, const PublicProductArgs& args) {
  models::PublicData record{args.quote_id, args.excel_path, args.image_path, args.lunbo_order, args.chima_order, 0, 0};
  const nlohmann::ordered_json encoded = models::ToJson(record);
  try {
    (void)encoded.dump();  // texts that are not UTF-8 fail here, not inside the save
  } catch (const nlohmann::json::exception& e) {
    return Fail(std::string("保存失败") + e.what());
  }
  auto failure = command::SaveRecord(ctx, command::kPublicIni, std::to_string(shop_id),
                                     [&](const std::optional<nlohmann::json>&) { return encoded; });
  if (failure == command::SaveFailure::Query) return Fail("读取失败");
  return {};  // a failed write only loses the form's refill
}

Result<std::string> LoadQuoteOptions(const command::Context& ctx, const std::string& quote_id) {
  auto options = store::QuoteOptionValue(ctx.db, quote_id);
  if (!options) {
    spdlog::error("【PublicProduct】-3---引用产品ID查询错误: {}", options.error());
    return Fail("引用产品ID查询错误");
  }
  if (!options->has_value()) return Fail("引用产品ID不存在：" + quote_id);
  return std::move(**options);
}

IntakeOutcome Refused(std::string message) { return {-1, std::move(message)}; }

// Steps that read and check; nothing is written before they all pass.
struct Checked {
  models::CommonIni settings;
  std::vector<SheetItem> items;
  std::vector<PlannedGroup> groups;
};

std::optional<IntakeOutcome> CheckPaths(const PublicProductArgs& args) {
  std::error_code ec;
  if (!fs::exists(args.image_path, ec)) return Refused("待上传图片路径不存在" + args.image_path);
  if (args.excel_path.ends_with(".xls")) return IntakeOutcome{-3, "不支持旧版 .xls 文件格式，请使用新版 .xlsx 格式。"};
  if (!fs::exists(args.excel_path, ec)) return Refused("标题文件路径不存在" + args.excel_path);
  return std::nullopt;
}

Status CheckBatch(const command::Context& ctx, int64_t shop_id, const PublicProductArgs& args, Checked& out) {
  auto options = LoadQuoteOptions(ctx, args.quote_id);
  if (!options) return options.failure();
  auto settings = command::LoadShopSettings(ctx, shop_id);
  if (!settings) return settings.failure();
  out.settings = std::move(settings).value();
  if (out.settings.use_single_skc == 1 && args.lunbo_order.find('|') == std::string::npos)
    return Fail("-启用单组skc 替换，轮播顺序必须包含|");
  std::vector<std::string> words;
  if (out.settings.use_replace_title == 1 && options->size() > 10) {
    auto decoded = TitleWordsFromOptions(*options);
    if (!decoded) return Fail("解析商品分类出错" + decoded.error());
    words = std::move(decoded).value();
  }
  auto items = ReadTitleSheet(args.excel_path, out.settings, words);
  if (!items) return items.failure();
  out.items = std::move(items).value();
  auto groups = PlanGroups(args.image_path, out.items);
  if (!groups) return groups.failure();
  out.groups = std::move(groups).value();
  return {};
}

// Decodes one UTF-8 code point at `i`, moving past it; invalid bytes read as themselves.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    return lead;
  }
  char32_t cp = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += extra + 1;
  return cp;
}

}  // namespace

bool IsPhotoNameOfModel(std::string_view name, std::string_view model) {
  if (!name.starts_with(model)) return false;
  std::string_view rest = name.substr(model.size());
  if (rest.empty() || (rest.front() != '-' && rest.front() != '_')) return false;
  rest.remove_prefix(1);
  const size_t digits = rest.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos) return false;
  const std::string_view ext = rest.substr(digits);
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

bool ContainsHan(std::string_view text) {
  static constexpr std::pair<char32_t, char32_t> kHan[] = {
      {0x2E80, 0x2E99}, {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x3005, 0x3005},   {0x3007, 0x3007},
      {0x3021, 0x3029}, {0x3038, 0x303B},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xF900, 0xFA6D},
      {0xFA70, 0xFAD9}, {0x20000, 0x2A6DF}, {0x2A700, 0x2EBE0}, {0x2F800, 0x2FA1D}, {0x30000, 0x323AF}};
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = NextCodePoint(text, i);
    for (const auto& [low, high] : kHan)
      if (cp >= low && cp <= high) return true;
  }
  return false;
}

Result<std::vector<std::string>> TitleWordsFromOptions(std::string_view optionvalue) {
  nlohmann::json items = nlohmann::json::parse(optionvalue, nullptr, false);
  if (items.is_discarded() || !items.is_array()) return Fail(": 不是规格数组");
  std::vector<std::string> words;
  std::set<std::string> seen;
  for (const auto& item : items) {
    if (!item.is_object()) return Fail(": 规格项不是对象");
    const auto name = item.find("specName");
    if (name == item.end() || name->is_null()) continue;
    if (!name->is_string()) return Fail(": specName 不是文本");
    const std::string word = name->get<std::string>();
    if (!ContainsHan(word) && seen.insert(word).second) words.push_back(word);
  }
  return words;
}

IntakeOutcome PublicProduct(const command::Context& ctx, int64_t shop_id, const PublicProductArgs& args,
                            size_t photos_per_chunk) {
  if (auto refused = CheckPaths(args)) return *refused;
  Checked checked;
  if (Status s = CheckBatch(ctx, shop_id, args, checked); !s) return Refused(s.error());
  auto stored = WriteBatch(ctx, shop_id, args, checked.settings, checked.groups, photos_per_chunk);
  if (!stored) return Refused(stored.error());
  checked.groups = {};  // the stored groups carry on alone
  if (Status s = AddAutoTemplates(ctx, shop_id, args); !s) {
    // Rows whose uploads are never queued would wait for ever, and a second send would double them.
    UndoBatch(ctx, *stored, photos_per_chunk, nullptr);  // no token stored yet
    return Refused(s.error());
  }
  if (Status s = EnqueueUploads(ctx, shop_id, args, checked.settings, *stored, photos_per_chunk); !s)
    return Refused(s.error());
  if (Status s = SaveLastPublish(ctx, shop_id, args); !s) return Refused(s.error());
  spdlog::info("【PublicProduct】-14---数据提交成功: 店铺 {} 产品 {} 个", shop_id, stored->size());
  return {1, "数据提交成功"};
}

}  // namespace quvix::tools

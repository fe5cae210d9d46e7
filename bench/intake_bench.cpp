// Batch intake of a large batch beside a raw multi-row insert of the same rows.
//   intake_bench --config FILE [--models 1000] [--photos 5] [--runs 9]
// FILE names the MariaDB and Redis to use (a test config: the run enqueues and then deletes
// upload tasks, and writes and deletes rows of one bench shop). Prints the intake time from call
// to return (rows, tokens, every enqueue), the raw insert time, their ratio, and the peak
// resident memory of the process. Each run times the intake and then the raw inserts, so a slow
// spell of the machine touches all; the ratios are given of the medians and as the median of the
// runs' own ratios.
//
// Two raw inserts: 1000 rows a statement, too large for the database layer to keep prepared, so
// each is prepared anew; and 500 rows a statement, kept prepared from the first run on, as the
// intake's runs are: the fastest these rows go in through the layer. The second has a connection
// of its own, so the two do not push each other's statements out of the layer's keeping.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <glib.h>
#include <spdlog/spdlog.h>
#include <vips/vips8>

#include "command/app_settings.h"
#include "command/clock.h"
#include "command/context.h"
#include "command/redis_keys.h"
#include "command/settings_store.h"
#include "platform/config.h"
#include "platform/crypto.h"
#include "platform/queue/inspector.h"
#include "platform/xlsx_writer.h"
#include "tools/batch_intake.h"

namespace {

namespace fs = std::filesystem;
using namespace quvix;
using Clock = std::chrono::steady_clock;

// Clean deletes whatever carries this shop id, so it has to be one that no other data in the
// database uses.
constexpr int64_t kBenchShop = 990001;
// The fa_quote row is created and deleted by this id alone, without the shop id.
constexpr const char* kQuote = "BENCH-Q";

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Cuts the six characters of the label and the blanks after it, leaving number and unit as the
// kernel writes them: "VmHWM:", a tab and "51200 kB" give "51200 kB".
std::string PeakResident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return line.substr(6 + line.substr(6).find_first_not_of(" \t"));
  return "unknown";
}

// Encodes one small flat grey picture in memory; an empty string means libvips did not start.
std::string JpegBytes() {
  if (VIPS_INIT("intake_bench") != 0) return {};
  // Adding 128 turns the black image into a float one, so it is cast back to 8-bit samples before
  // the JPEG is written.
  vips::VImage grey =
      (vips::VImage::black(64, 48, vips::VImage::option()->set("bands", 3)) + 128).cast(VIPS_FORMAT_UCHAR);
  void* buffer = nullptr;
  size_t size = 0;
  grey.write_to_buffer(".jpg", &buffer, &size);
  // libvips hands over a buffer it allocated with GLib; the bytes are copied into the string
  // before g_free releases it.
  std::string bytes(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return bytes;
}

// models × photos real JPEG files in one sub-folder per model, and the title sheet.
void MakeBatch(const fs::path& root, int models, int photos) {
  // Encoded once and written to every file, so all photos have identical content and differ only
  // in path.
  const std::string jpeg = JpegBytes();
  std::vector<std::vector<std::string>> rows;
  for (int m = 1; m <= models; ++m) {
    const std::string model = "BM" + std::to_string(m);
    fs::create_directories(root / "photos" / model);
    for (int p = 1; p <= photos; ++p)
      std::ofstream(root / "photos" / model / (model + "-" + std::to_string(p) + ".jpg"), std::ios::binary) << jpeg;
    // The first cell repeats the folder name, which ties a title to its photos: BM7 in the sheet
    // and photos/BM7 on disk.
    rows.push_back({model, "基准测试标题 " + model + " 夏季新款"});
  }
  // A failed sheet is only reported; the caller gets no result and goes on to the intake.
  if (Status saved = platform::WriteXlsx(root / "titles.xlsx", rows); !saved)
    std::fprintf(stderr, "sheet: %s\n", saved.error().c_str());
}

// Runs before each round, so that no rows or tasks of the previous one remain, and once more at
// the end. Results are discarded, so a failed delete does not stop the benchmark.
void Clean(const command::Context& ctx) {
  for (const char* table : {"fa_imagegroup", "fa_imagetask", "fa_producttask", "fa_template_replace"})
    (void)ctx.db.Exec(std::string("DELETE FROM ") + table + " WHERE shop_id = ?", {kBenchShop});
  (void)ctx.db.Exec("DELETE FROM fa_quote WHERE quote_id = ?", {std::string(kQuote)});
  (void)ctx.db.Exec("DELETE FROM fa_config WHERE rule = ?", {std::to_string(kBenchShop)});
  // Unlike the table deletes, this is not limited to the bench shop: it drops the pending and
  // scheduled tasks of the whole upload_image queue, which is why the configured Redis must be a
  // test one.
  platform::queue::Inspector inspector(ctx.kv);
  for (auto state : {platform::queue::TaskState::Pending, platform::queue::TaskState::Scheduled})
    (void)inspector.DeleteAllTasks("upload_image", state);
  (void)ctx.kv.Del(command::ImgUploadUuidHash(command::LocalDateKey(), kBenchShop));
}

// The same rows PublicProduct wrote, inserted again with one multi-row statement per table and
// chunk of `rows_per_statement`.
Status RawInsert(platform::DbPool& pool, const platform::Rows& groups, const platform::Rows& products,
                 const platform::Rows& images, size_t rows_per_statement) {
  const auto insert = [&](platform::DbSession& db, const std::string& table, const std::vector<std::string>& columns,
                          const platform::Rows& rows) -> Status {
    std::vector<platform::Fields> fields;
    fields.reserve(rows.size());
    for (const auto& row : rows) {
      platform::Fields& f = fields.emplace_back();
      for (const auto& c : columns) f.emplace_back(c, row.Text(c));
    }
    if (auto done = db.InsertMany(table, fields, rows_per_statement); !done) return Error{done.error()};
    return {};
  };
  return pool.Transaction([&](platform::DbSession& db) -> Status {
    if (Status s =
            insert(db, "fa_imagegroup",
                   {"shop_id", "quote_id", "paixu_num", "xinghaostr", "lunbo_num", "valid", "create_time"}, groups);
        !s)
      return s;
    if (Status s =
            insert(db, "fa_producttask",
                   {"shop_id", "quote_id", "group_id", "goods_title", "english_title", "newxinghao", "newxinghaonick",
                    "lunbo_shunxu", "single_shunxu", "lunbo_num", "tasktext", "paixu_num", "status", "create_time"},
                   products);
        !s)
      return s;
    return insert(db, "fa_imagetask",
                  {"shop_id", "quote_id", "group_id", "paixu", "localpath", "parent_path", "oldname", "xinghaostr",
                   "status", "valid", "create_time"},
                  images);
  });
}

// Takes every column, because RawInsert looks them up by name, and keeps insertion order through
// the id. A failed query looks the same as an empty table.
platform::Rows Select(const command::Context& ctx, const char* table) {
  auto rows = ctx.db.Query(std::string("SELECT * FROM ") + table + " WHERE shop_id = ? ORDER BY id", {kBenchShop});
  return rows ? std::move(rows).value() : platform::Rows{};
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_path;
  int models = 1000, photos = 5, runs = 9;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--config")) config_path = argv[i + 1];
    else if (!std::strcmp(argv[i], "--models")) models = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--photos")) photos = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
  }
  if (config_path.empty()) {
    std::fprintf(stderr, "usage: intake_bench --config FILE [--models N] [--photos N] [--runs N]\n");
    return 2;
  }
  auto config = platform::Config::Load(config_path);
  if (!config) {
    std::fprintf(stderr, "config: %s\n", config.error().c_str());
    return 2;
  }
  spdlog::set_level(spdlog::level::warn);
  command::AppSettings settings = command::ReadAppSettings(*config, false);
  platform::DbPool db(settings.database);
  platform::Kv kv(settings.redis);
  const fs::path root = fs::temp_directory_path() / ("quvix-intake-bench-" + platform::RandomToken().substr(0, 8));
  auto secrets = platform::SecretBox::FromKeyFile(root / "bench.key");
  if (!secrets) {
    std::fprintf(stderr, "key: %s\n", secrets.error().c_str());
    return 2;
  }
  command::Context ctx{settings, db, kv, *secrets};

  const auto made = Clock::now();
  MakeBatch(root, models, photos);
  std::printf("batch    %d models x %d photos on disk + sheet, made in %.0f ms\n", models, photos,
              Millis(Clock::now() - made));
  const tools::PublicProductArgs args{kQuote, (root / "titles.xlsx").string(), (root / "photos").string(), "1#2#3",
                                      "4#5"};

  struct Raw {
    const char* name;
    size_t rows_per_statement;
    platform::DbPool& pool;
    std::vector<double> ms, ratios;
  };
  platform::DbPool own_db(settings.database);
  Raw raws[] = {{"raw-insert", 1000, db, {}, {}}, {"raw-insert-kept", 500, own_db, {}, {}}};
  std::vector<double> intake_ms;
  int exit_code = 0;
  for (int run = 0; run < runs && exit_code == 0; ++run) {
    Clean(ctx);
    (void)db.Insert("fa_quote", {{"quote_id", std::string(kQuote)}, {"shop_id", kBenchShop}});
    (void)command::SaveRecord(ctx, command::kCommonIni, std::to_string(kBenchShop), [](const auto&) {
      return nlohmann::ordered_json{{"publish_speed", 6}};
    });
    const auto start = Clock::now();
    tools::IntakeOutcome outcome = tools::PublicProduct(ctx, kBenchShop, args);
    intake_ms.push_back(Millis(Clock::now() - start));
    if (outcome.status != 1) {
      std::fprintf(stderr, "intake failed: %s\n", outcome.message.c_str());
      exit_code = 1;
      break;
    }
    const platform::Rows groups = Select(ctx, "fa_imagegroup"), products = Select(ctx, "fa_producttask"),
                         images = Select(ctx, "fa_imagetask");
    std::printf("run %d   intake %.0f ms (%zu groups, %zu products, %zu image tasks, %zu uploads queued)", run + 1,
                intake_ms.back(), groups.size(), products.size(), images.size(), images.size());
    for (Raw& raw : raws) {
      const auto raw_start = Clock::now();
      if (Status s = RawInsert(raw.pool, groups, products, images, raw.rows_per_statement); !s) {
        std::fprintf(stderr, "raw insert failed: %s\n", s.error().c_str());
        exit_code = 1;
      }
      raw.ms.push_back(Millis(Clock::now() - raw_start));
      raw.ratios.push_back(intake_ms.back() / raw.ms.back());
      std::printf("   %s %.0f ms", raw.name, raw.ms.back());
    }
    std::printf("\n");
  }
  Clean(ctx);
  fs::remove_all(root);
  if (exit_code != 0) return exit_code;
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double intake = median(intake_ms);
  std::printf("RESULT intake %.1f ms (median of %d)\n", intake, runs);
  for (const Raw& raw : raws) {
    std::printf("RESULT %s %.1f ms (median of %d, %zu rows a statement)\n", raw.name, median(raw.ms), runs,
                raw.rows_per_statement);
    std::printf("ratio   %.2fx the %s (of the medians); runs' own ratios: median %.2fx, %.2fx to %.2fx\n",
                intake / median(raw.ms), raw.name, median(raw.ratios),
                *std::min_element(raw.ratios.begin(), raw.ratios.end()),
                *std::max_element(raw.ratios.begin(), raw.ratios.end()));
  }
  std::printf("peak    VmHWM %s\n", PeakResident().c_str());
  return 0;
}

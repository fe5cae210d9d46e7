// The program's own cost on a whole local-upload batch, against the fake ERP and image hosts
// answering at once, beside the physical floor of the same uploads.
//   batch_bench --config FILE [--server PATH] [--baseline PATH] [--photos 1000,10000] [--per-model 10]
//               [--rounds 1]
// FILE names the MariaDB and Redis to use (a test config; the run empties the local-upload tables
// and Redis database 9). For each size, each program (the baseline first when given) runs in a
// fresh folder named 9 with its own fake ERP: a shop, the aggregate image host, the shortest
// publishing interval, a quote, then PublicProduct with a batch of small JPEGs, until every photo
// is uploaded and every listing published. Its CPU time (user + system, its own process only, from
// the kernel's per-process clock) is read just before PublicProduct and when the batch is done, with the
// wall time and its peak resident memory (VmHWM). The floor, in the same run: this process sends
// the same files to the same fake host with plain libcurl, one connection per worker, as many
// workers as the program has, and its own CPU per photo is measured the same way.
// A photo and a listing cost the program different work, so each program also runs the same
// number of photos in a fifth of the listings; the two runs, less what the program spends idle
// over their wall time, give the CPU of one uploaded photo and of one listing apart. That split
// is a difference of two runs and moves with the machine, so --rounds N repeats the floor and
// every program's pair N times, in turn, and prints the medians as well.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "command/app_settings.h"
#include "platform/config.h"
#include "platform/crypto.h"
#include "platform/db.h"
#include "platform/kv.h"
#include "support/free_port.h"

namespace {

namespace fs = std::filesystem;
using namespace quvix;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr int kWorkers = 3;  // systemini.threadnum, the program's default
constexpr int kShopId = 7901;
constexpr const char* kCookie = "bench=batch; s=1";
constexpr const char* kQuote = "QBATCH";
constexpr const char* kJuheToken = "juhe-token-0123456789";  // what the fake aggregate host accepts

struct Args {
  fs::path config;
  fs::path server = fs::path(QUVIX_BUILD_DIR) / "quvix_server";
  fs::path baseline;
  std::vector<int> sizes = {1000, 10000};
  int per_model = 10;
  int rounds = 1;
};

struct Figures {
  int photos = 0, listings = 0, uploaded = 0, published = 0;
  double wall_s = 0, cpu_s = 0, idle_cpu_s = 0, idle_s = 0, peak_mb = 0;
  int64_t waits = 0;  // the program's threads put to sleep over the batch (voluntary switches)
};

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// User + system CPU of a process, in seconds, to the nanosecond: the kernel's own count, where
// /proc/<pid>/stat rounds to 10 ms ticks, and the 5 s idle look would read as 0 or 1 tick.
double CpuSeconds(pid_t pid) {
  clockid_t clock{};
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double PeakResidentMb(pid_t pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

// How often the process's threads have slept waiting for something (a reply, a lock): each costs
// a switch out and back, which the CPU time counts, and the count does not move with the load.
int64_t Waits(pid_t pid) {
  int64_t total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::istringstream status(ReadFile(task.path() / "status"));
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) total += std::stoll(line.substr(24));
  }
  return total;
}

int64_t SelfWaits() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

double SelfCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

pid_t Spawn(const fs::path& dir, const std::vector<std::string>& argv, const fs::path& output) {
  std::fflush(nullptr);  // else the child's freopen writes what we printed so far a second time
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen(output.c_str(), "w", stdout) || dup2(fileno(stdout), STDERR_FILENO) < 0) _exit(127);
    setenv("QUVIX_KEY_FILE", (dir / "secret.key").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) != pid; ++i) std::this_thread::sleep_for(50ms);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool WaitForPort(int port, pid_t pid) {
  for (auto until = Clock::now() + 30s; Clock::now() < until; std::this_thread::sleep_for(50ms)) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(0, 200000);
    if (client.Get("/")) return true;
  }
  return false;
}

// The fake ERP knows one seller with one shop and one quote; its image hosts run beside it.
struct Fakes {
  pid_t pid = -1;
  int erp_port = 0, hosts_port = 0;
};

Fakes StartFakes(const fs::path& work) {
  const json account = {
      {"code", 0},
      {"msg", "success"},
      {"data",
       {{"account", "bench01"},
        {"id", 1},
        {"shopMap",
         {{"0", {{"id", 0}, {"name", "全部"}, {"platform", ""}}},
          {std::to_string(kShopId),
           {{"id", kShopId}, {"name", "压测店"}, {"platform", "pddkj"}, {"puid", 1}, {"merchantId", "m1"}}}}}}}};
  std::ofstream(work / "accounts.json") << json{{kCookie, account}}.dump();
  const std::string quote = ReadFile(fs::path(QUVIX_SOURCE_DIR) / "tests/fixtures/quote/temu.json");
  std::ofstream(work / "products.json") << json{{"/api/pddkjProduct/quoteEdit.json", {{kQuote, quote}}}}.dump();
  Fakes f;
  f.erp_port = testing::FreeLocalPort();
  f.hosts_port = testing::FreeLocalPort();
  f.pid = Spawn(work,
                {(fs::path(QUVIX_BUILD_DIR) / "tests/fake_erp").string(), "--port", std::to_string(f.erp_port),
                 "--hosts-port", std::to_string(f.hosts_port), "--accounts", (work / "accounts.json").string(),
                 "--products", (work / "products.json").string()},
                work / "fake_erp.log");
  if (!WaitForPort(f.erp_port, f.pid)) f.pid = -1;
  return f;
}

struct Batch {
  fs::path photos, sheet;
  std::vector<fs::path> files;
};

std::optional<Batch> MakeBatch(const fs::path& root, int models, int per_model) {
  const std::string command = (fs::path(QUVIX_BUILD_DIR) / "tests/make_batch").string() + " " + root.string() + " " +
                              std::to_string(models) + " " + std::to_string(per_model) + " BB > /dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  Batch b{root / "photos", root / "titles.xlsx", {}};
  for (const auto& entry : fs::recursive_directory_iterator(b.photos))
    if (entry.is_regular_file()) b.files.push_back(entry.path());
  std::sort(b.files.begin(), b.files.end());
  return b;
}

std::string ProgramConfig(const command::AppSettings& s, int port, const Fakes& fakes) {
  const std::string hosts = "http://127.0.0.1:" + std::to_string(fakes.hosts_port);
  std::ostringstream y;
  y << "systemini:\n  ui: none\n  sseport: " << port << "\n  threadnum: " << kWorkers << "\n"
    << "redis:\n  default:\n    address: " << s.redis.host << ":" << s.redis.port << "\n    db: 9\n    pass: \""
    << s.redis.password << "\"\n"
    << "database:\n  default:\n    host: " << s.database.host << "\n    port: " << s.database.port
    << "\n    user: " << s.database.user << "\n    pass: \"" << s.database.password
    << "\"\n    name: " << s.database.database << "\n"
    << "endpoints:\n  erp: http://127.0.0.1:" << fakes.erp_port << "\n  album_file: " << hosts
    << "/album/\n  album_storage: " << hosts << "/album/\n  qiniu_upload: " << hosts << "/storage\n  juhe: " << hosts
    << "/juhe\n";
  return y.str();
}

class Program {
 public:
  Program(const fs::path& binary, const fs::path& root, const command::AppSettings& services, const Fakes& fakes) {
    dir_ = root / "9";
    fs::create_directories(dir_);
    fs::copy_file(binary, dir_ / "quvix_server");
    // Its run-time modules go along, as with a seller's copy.
    for (const auto& entry : fs::directory_iterator(binary.parent_path()))
      if (entry.path().filename().string().starts_with("libquvix_"))
        fs::copy_file(entry.path(), dir_ / entry.path().filename());
    port_ = testing::FreeLocalPort();
    std::ofstream(dir_ / "config.yaml") << ProgramConfig(services, port_, fakes);
    pid_ = Spawn(dir_, {"./quvix_server"}, dir_ / "output.txt");
    for (auto until = Clock::now() + 30s; Clock::now() < until && token_.empty(); std::this_thread::sleep_for(20ms))
      token_ = ReadFile(dir_ / ".quvix-token");
  }
  ~Program() { Stop(pid_); }

  bool ready() const { return !token_.empty(); }
  pid_t pid() const { return pid_; }
  std::string Output() const { return ReadFile(dir_ / "output.txt"); }

  json Call(const std::string& method, const json& args = json::object()) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(300, 0);
    auto res =
        client.Post(("/api/App/" + method).c_str(), {{"X-Quvix-Token", token_}}, args.dump(), "application/json");
    if (!res || res->status != 200) return {{"status", -1}, {"message", "no answer"}};
    return json::parse(res->body, nullptr, false);
  }

 private:
  fs::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string token_;
};

bool Expect(const json& answer, const char* what) {
  if (answer.value("status", 0) == 1) return true;
  std::fprintf(stderr, "%s: %s\n", what, answer.dump().c_str());
  return false;
}

json ShopRows(const Program& p) { return p.Call("FetchShopList", {{"currentPage", "1"}, {"pageSize", "50"}})["data"]; }

int64_t AsInt(const json& v) { return v.is_string() ? std::stoll(v.get<std::string>()) : v.get<int64_t>(); }

// The row id of a shop in the shop list, by its ERP shop id (0: the placeholder a new cookie fills).
std::string RowIdOfShop(const json& rows, int shop_id) {
  for (const auto& row : rows)
    if (AsInt(row["shop_id"]) == shop_id) return std::to_string(AsInt(row["id"]));
  return {};
}

// What a seller does on the shops and 本地上架 screens before pressing 发布产品.
bool PrepareShop(const Program& p) {
  if (!Expect(p.Call("AddShop", {{"shop_type", "0"}, {"shop_name", "压测店"}}), "AddShop")) return false;
  if (!Expect(p.Call("SaveShopCkData", {{"id", RowIdOfShop(ShopRows(p), 0)}, {"cookie", kCookie}}), "SaveShopCkData"))
    return false;
  if (!Expect(p.Call("UpdateShopUsedStatus", {{"id", RowIdOfShop(ShopRows(p), kShopId)}, {"isnowused", "1"}}),
              "UpdateShopUsedStatus"))
    return false;
  const json settings = {{"use_qiniu_cos", "1"},
                         {"gallery_type", "2"},
                         {"qiniu_appkey", kJuheToken},
                         {"publish_speed", "1"},
                         {"del_image_speed", "600"}};
  if (!Expect(p.Call("SaveLocalUploadSettings", settings), "SaveLocalUploadSettings")) return false;
  return Expect(p.Call("DoPullQuote", {{"quote_id", kQuote}}), "DoPullQuote");
}

void EmptyTables(platform::DbPool& db, platform::Kv& kv) {
  for (const char* table :
       {"fa_shop", "fa_imagegroup", "fa_imagetask", "fa_producttask", "fa_quote", "fa_template_replace"})
    (void)db.Exec(std::string("DELETE FROM ") + table);
  (void)kv.Command({"FLUSHDB"});
}

int64_t Count(platform::DbPool& db, const char* sql) {
  auto rows = db.Query(sql, {std::string(kQuote)});
  return rows && !rows->empty() ? rows->front().Int("n") : -1;
}

std::optional<Figures> RunProgram(const fs::path& binary, const Batch& batch, int models,
                                  const command::AppSettings& services) {
  platform::DbPool db(services.database);
  platform::Kv kv(services.redis);
  EmptyTables(db, kv);
  const fs::path root = fs::temp_directory_path() / ("quvix-batch-bench-" + platform::RandomToken().substr(0, 8));
  fs::create_directories(root);
  std::optional<Figures> out;
  Fakes fakes = StartFakes(root);
  if (fakes.pid > 0) {
    Program program(binary, root, services, fakes);
    if (program.ready() && PrepareShop(program)) {
      // What the program spends doing nothing, to set beside its batch.
      const double idle_start = CpuSeconds(program.pid());
      std::this_thread::sleep_for(5s);
      Figures f;
      f.idle_s = 5;
      f.idle_cpu_s = CpuSeconds(program.pid()) - idle_start;
      f.photos = static_cast<int>(batch.files.size());
      f.listings = models;
      const double cpu_start = CpuSeconds(program.pid());
      const int64_t waits_start = Waits(program.pid());
      const auto started = Clock::now();
      const json submitted = program.Call("PublicProduct", {{"quote_id", kQuote},
                                                            {"excel_path", batch.sheet.string()},
                                                            {"image_path", batch.photos.string()},
                                                            {"lunbo_order", "1#2"},
                                                            {"chima_order", "1#1#1#1"}});
      if (Expect(submitted, "PublicProduct")) {
        // One group a second, and some slack for the last listings.
        const auto until = started + std::chrono::seconds(models + 120);
        while (Clock::now() < until) {
          f.uploaded =
              static_cast<int>(Count(db, "SELECT COUNT(*) AS n FROM fa_imagetask WHERE quote_id = ? AND status = 1"));
          f.published =
              static_cast<int>(Count(db, "SELECT COUNT(*) AS n FROM fa_producttask WHERE quote_id = ? AND status = 1"));
          if (f.uploaded == f.photos && f.published == f.listings) break;
          std::this_thread::sleep_for(200ms);
        }
        f.wall_s = Seconds(Clock::now() - started);
        f.cpu_s = CpuSeconds(program.pid()) - cpu_start;
        f.waits = Waits(program.pid()) - waits_start;
        f.peak_mb = PeakResidentMb(program.pid());
        out = f;
      }
    } else {
      std::fprintf(stderr, "the program did not get ready:\n%s\n", program.Output().c_str());
    }
  }
  if (fakes.pid > 0) Stop(fakes.pid);
  std::error_code ec;
  fs::remove_all(root, ec);
  EmptyTables(db, kv);
  return out;
}

// The same files to the same kind of host: one multipart POST each, a connection per worker.
struct Floor {
  double cpu_per_photo_s = 0, waits_per_photo = 0;
};

std::optional<Floor> FloorPerPhoto(const Batch& batch) {
  const fs::path root = fs::temp_directory_path() / ("quvix-batch-floor-" + platform::RandomToken().substr(0, 8));
  fs::create_directories(root);
  Fakes fakes = StartFakes(root);
  if (fakes.pid <= 0) return std::nullopt;
  const std::string url = "http://127.0.0.1:" + std::to_string(fakes.hosts_port) + "/juhe/upload";
  std::atomic<size_t> next{0};
  std::atomic<int> failed{0};
  const double cpu_start = SelfCpuSeconds();
  const int64_t waits_start = SelfWaits();
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&] {
      CURL* curl = curl_easy_init();
      std::string reply;
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(
          curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* into) {
            static_cast<std::string*>(into)->append(data, size * n);
            return size * n;
          });
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
      for (size_t i; (i = next++) < batch.files.size();) {
        reply.clear();
        curl_mime* form = curl_mime_init(curl);
        curl_mimepart* token = curl_mime_addpart(form);
        curl_mime_name(token, "token");
        curl_mime_data(token, kJuheToken, CURL_ZERO_TERMINATED);
        curl_mimepart* file = curl_mime_addpart(form);
        curl_mime_name(file, "file");
        curl_mime_filedata(file, batch.files[i].c_str());
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
        if (curl_easy_perform(curl) != CURLE_OK || reply.find("\"err\":0") == std::string::npos) ++failed;
        curl_mime_free(form);
      }
      curl_easy_cleanup(curl);
    });
  for (auto& t : workers) t.join();
  const double cpu = SelfCpuSeconds() - cpu_start;
  const int64_t waits = SelfWaits() - waits_start;
  Stop(fakes.pid);
  std::error_code ec;
  fs::remove_all(root, ec);
  if (failed > 0) {
    std::fprintf(stderr, "floor: %d uploads failed\n", failed.load());
    return std::nullopt;
  }
  const auto photos = static_cast<double>(batch.files.size());
  return Floor{cpu / photos, static_cast<double>(waits) / photos};
}

double LoadAverage() {
  double load = -1;
  std::istringstream(ReadFile("/proc/loadavg")) >> load;
  return load;
}

// cpu = photos × per photo + listings × per listing + wall × idle rate, from the two runs.
struct Split {
  double per_photo_s = 0, per_listing_s = 0;
};

Split SplitCost(const Figures& many, const Figures& few) {
  const auto busy = [](const Figures& f) { return f.cpu_s - f.wall_s * f.idle_cpu_s / f.idle_s; };
  Split s;
  s.per_listing_s = (busy(many) - busy(few)) / (many.listings - few.listings);
  s.per_photo_s = (busy(many) - many.listings * s.per_listing_s) / many.photos;
  return s;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void PrintSplit(const char* label, const Figures& few, const Split& s, double floor_per_photo) {
  std::printf(
      "%-8s %5d photos %4d listings  wall %6.1f s  cpu %6.2f s  %.1f waits/photo;  apart: %6.3f ms/uploaded photo "
      "(%.1fx floor)  %6.1f ms/listing\n",
      label, few.photos, few.listings, few.wall_s, few.cpu_s, static_cast<double>(few.waits) / few.photos,
      1000 * s.per_photo_s, s.per_photo_s / floor_per_photo, 1000 * s.per_listing_s);
}

void Print(const char* label, const Figures& f, double floor_per_photo) {
  const double per_photo_ms = 1000 * f.cpu_s / f.photos, per_listing_ms = 1000 * f.cpu_s / f.listings;
  std::printf(
      "%-8s %5d photos %4d listings  done %d/%d  wall %6.1f s  cpu %6.2f s  (idle %.3f s a second)  "
      "%6.2f ms/photo (%.1fx floor)  %6.1f ms/listing  peak %6.1f MB  %.1f waits/photo\n",
      label, f.photos, f.listings, f.uploaded + f.published, f.photos + f.listings, f.wall_s, f.cpu_s,
      f.idle_cpu_s / f.idle_s, per_photo_ms, per_photo_ms / (1000 * floor_per_photo), per_listing_ms, f.peak_mb,
      static_cast<double>(f.waits) / f.photos);
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--config") args.config = argv[i + 1];
    else if (flag == "--server") args.server = argv[i + 1];
    else if (flag == "--baseline") args.baseline = argv[i + 1];
    else if (flag == "--per-model") args.per_model = std::max(2, std::atoi(argv[i + 1]));
    else if (flag == "--rounds") args.rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--photos") {
      args.sizes.clear();
      std::istringstream list(argv[i + 1]);
      for (std::string n; std::getline(list, n, ',');) args.sizes.push_back(std::max(1, std::stoi(n)));
    }
  }
  if (args.config.empty()) {
    std::fprintf(
        stderr,
        "usage: batch_bench --config FILE [--server PATH] [--baseline PATH] [--photos 1000,10000] [--per-model 10] "
        "[--rounds 1]\n");
    return 2;
  }
  auto config = platform::Config::Load(args.config);
  if (!config) {
    std::fprintf(stderr, "%s\n", config.error().c_str());
    return 1;
  }
  command::AppSettings services = command::ReadAppSettings(*config, false);
  services.redis.db = 9;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::printf("program %s, %d workers, %d photos a listing, publishing interval 1 s\n", args.server.c_str(), kWorkers,
              args.per_model);
  if (!args.baseline.empty()) std::printf("baseline %s, run before the program at each size\n", args.baseline.c_str());
  std::vector<std::pair<int, Figures>> peaks;
  for (int size : args.sizes) {
    const int models = std::max(1, size / args.per_model);
    const int few_models = std::max(1, models / 5);
    const fs::path batch_root =
        fs::temp_directory_path() / ("quvix-batch-files-" + platform::RandomToken().substr(0, 8));
    auto batch = MakeBatch(batch_root / "many", models, args.per_model);
    auto few_listings = MakeBatch(batch_root / "few", few_models, args.per_model * models / few_models);
    if (!batch || !few_listings) {
      std::fprintf(stderr, "make_batch failed\n");
      return 1;
    }
    std::printf("-- %zu photos in %d listings, and in %d; load %.2f\n", batch->files.size(), models, few_models,
                LoadAverage());
    std::vector<std::pair<const char*, fs::path>> programs;
    if (!args.baseline.empty()) programs.emplace_back("baseline", args.baseline);
    programs.emplace_back("program", args.server);
    std::vector<double> floors;
    std::vector<std::vector<Split>> splits(programs.size());
    for (int round = 1; round <= args.rounds; ++round) {
      if (args.rounds > 1) std::printf("round %d of %d\n", round, args.rounds);
      auto measured = FloorPerPhoto(*batch);
      if (!measured) return 1;
      const double floor = measured->cpu_per_photo_s;
      floors.push_back(floor);
      std::printf("floor    %5zu photos  libcurl, %d connections  cpu %.3f ms/photo  %.1f waits/photo\n",
                  batch->files.size(), kWorkers, 1000 * floor, measured->waits_per_photo);
      for (size_t p = 0; p < programs.size(); ++p) {
        const auto& [label, binary] = programs[p];
        auto figures = RunProgram(binary, *batch, models, services);
        if (!figures) return 1;
        Print(label, *figures, floor);
        if (std::string(label) == "program" && round == 1) peaks.emplace_back(size, *figures);
        if (few_models == models) continue;
        auto few = RunProgram(binary, *few_listings, few_models, services);
        if (!few) return 1;
        splits[p].push_back(SplitCost(*figures, *few));
        PrintSplit(label, *few, splits[p].back(), floor);
      }
    }
    if (args.rounds > 1 && few_models != models) {
      const double floor = Median(floors);
      std::printf("medians of %d rounds: floor %.3f ms/photo\n", args.rounds, 1000 * floor);
      for (size_t p = 0; p < programs.size(); ++p) {
        std::vector<double> photo, listing;
        for (const Split& s : splits[p]) photo.push_back(s.per_photo_s), listing.push_back(s.per_listing_s);
        std::printf("%-8s %6.3f ms/uploaded photo (%.2fx floor)  %6.1f ms/listing\n", programs[p].first,
                    1000 * Median(photo), Median(photo) / floor, 1000 * Median(listing));
      }
    }
    std::printf("   load at the end %.2f\n", LoadAverage());
    std::error_code ec;
    fs::remove_all(batch_root, ec);
  }
  if (peaks.size() > 1)
    std::printf("program peak resident memory, %d photos / %d photos: %.2f\n", peaks.back().first, peaks.front().first,
                peaks.back().second.peak_mb / peaks.front().second.peak_mb);
  curl_global_cleanup();
  return 0;
}

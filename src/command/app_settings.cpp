// Process-wide settings: fixed at start-up before any thread starts, read-only afterwards.
#include "command/app_settings.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "platform/text.h"

namespace quvix::command {

// A name that does not parse as a number becomes 0 and so falls outside 2 to 10, as "1" and "11"
// do: all are Ordinary whatever the database. Folder "9" with database 9 is MultiInstance; folder
// "9" with database 0 is Mismatch.
FolderMode DecideFolderMode(std::string_view folder_name, int redis_db) {
  const int number = platform::ParseWhole<int>(folder_name).value_or(0);
  if (number < 2 || number > 10) return FolderMode::Ordinary;
  return number == redis_db ? FolderMode::MultiInstance : FolderMode::Mismatch;
}

namespace {

int Int(const platform::Config& c, std::string_view key, int fallback) {
  return static_cast<int>(c.GetInt(key, fallback));
}

// Any other text, a misspelling included, opens the window.
UiMode ReadUi(const std::string& text) {
  if (text == "browser") return UiMode::Browser;
  if (text == "none") return UiMode::None;
  return UiMode::Window;
}

Endpoints ReadEndpoints(const platform::Config& c) {
  Endpoints e;
  e.erp = c.GetString("endpoints.erp", "https://www.dianxiaomi.com");
  e.album_image = c.GetString("endpoints.album_image", "https://img.dianxiaomi.com");
  e.album_file = c.GetString("endpoints.album_file", "https://img.dianxiaomi.com");
  e.album_storage = c.GetString("endpoints.album_storage", "https://dxm-album.oss-cn-hangzhou.aliyuncs.com/");
  e.juhe = c.GetString("endpoints.juhe", "https://img.juhe.dev");
  e.qiniu_upload = c.GetString("endpoints.qiniu_upload", "https://upload.qiniup.com");
  // "builtin" answers vendor requests in process, so a fresh install needs no outside host.
  e.vendor = c.GetString("endpoints.vendor", "builtin");
  // No fallback here: an empty value is what selects the built-in catalogue.
  e.vendor_catalogue = c.GetString("endpoints.vendor_catalogue");
  e.ark = c.GetString("endpoints.ark", "https://ark.cn-beijing.volces.com/api/v3");
  e.openai_compat = c.GetString("endpoints.openai_compat", "https://api.openai.com");
  const std::map<std::string, std::string> provider_defaults = {
      {"claude", "https://api.anthropic.com"},
      {"doubao", "https://ark.cn-beijing.volces.com/api/v3"},
      {"gemini", "https://generativelanguage.googleapis.com"},
      {"openrouter", "https://openrouter.ai/api/v1"},
      {"deepseek", "https://api.deepseek.com"},
  };
  // The loop goes over the built-in names, so a provider that appears only in the file is not
  // picked up. For "claude" the key is endpoints.providers.claude.
  for (const auto& [name, fallback] : provider_defaults)
    e.providers[name] = c.GetString("endpoints.providers." + name, fallback);
  e.aliexpress_prefixes = c.GetStringList("endpoints.aliexpress_prefixes");
  // A list in the file replaces all three defaults rather than adding to them.
  if (e.aliexpress_prefixes.empty())
    e.aliexpress_prefixes = {"https://www.aliexpress.com/item/", "https://www.aliexpress.us/item/",
                             "https://aliexpress.ru/item/"};
  return e;
}

// A timeout of 0 or less would mean "wait for ever" to the client library: at least a second.
std::chrono::seconds Seconds(const platform::Config& c, std::string_view key, int fallback) {
  // 0 and -5 both become 1 second; 30 stays 30.
  return std::chrono::seconds(std::max(1, Int(c, key, fallback)));
}

platform::DbOptions ReadDatabase(const platform::Config& c) {
  platform::DbOptions d;
  d.host = c.GetString("database.default.host", "127.0.0.1");
  d.port = Int(c, "database.default.port", 3306);
  // Assigned only when the key is present, so otherwise the socket keeps the default that
  // DbOptions gives it.
  if (c.Has("database.default.socket")) d.socket = c.GetString("database.default.socket");
  d.user = c.GetString("database.default.user", "quvix");
  d.password = c.GetString("database.default.pass", "quvix");
  d.database = c.GetString("database.default.name", "quvix");
  d.connect_timeout = Seconds(c, "database.default.connect_timeout_s", 5);
  d.read_timeout = Seconds(c, "database.default.read_timeout_s", 30);
  d.write_timeout = Seconds(c, "database.default.write_timeout_s", 30);
  return d;
}

// Starts out holding default settings, so the pointer is never null and Settings() works even
// before anything is installed. Being a function-local static, it is built on first use, whatever
// order other statics start in.
std::unique_ptr<AppSettings>& Installed() {
  static std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings>();
  return settings;
}

}  // namespace

AppSettings ReadAppSettings(const platform::Config& c, bool multi_instance) {
  // Fields not assigned below, such as settings_group and version, keep the values from the struct
  // and cannot be changed from the file.
  AppSettings s;
  // Read first because the Redis options further down are built with this database number.
  s.redis_db = Int(c, "redis.default.db", 0);
  s.use_proxy = Int(c, "systemini.use_proxy", 0);
  s.agent_port = c.GetString("systemini.agent_port");
  s.multi_instance = multi_instance;
  // An ordinary folder ignores sseport and threadnum even when the file sets them, and keeps port
  // 8891 and 3 workers.
  if (multi_instance) {
    s.sse_port = Int(c, "systemini.sseport", 8891);
    s.worker_count = Int(c, "systemini.threadnum", 3);
  }
  s.show_name = c.GetString("systemini.showname");
  s.logo_text = c.GetString("systemini.logoinfo");
  s.default_bucket = c.GetString("systemini.bucketname");
  s.default_image_url = c.GetString("systemini.imageurl");
  s.default_app_key = c.GetString("systemini.appkey");
  s.default_app_secret = c.GetString("systemini.appsecret");
  s.ui = ReadUi(c.GetString("systemini.ui", "window"));
  s.redis = platform::KvOptionsFromAddress(c.GetString("redis.default.address", "127.0.0.1:6379"), s.redis_db,
                                           c.GetString("redis.default.pass"));
  // The socket is added after the address has been parsed, since that call builds the whole
  // options object.
  if (c.Has("redis.default.socket")) s.redis.socket = c.GetString("redis.default.socket");
  s.database = ReadDatabase(c);
  s.endpoints = ReadEndpoints(c);
  s.http.connect_s = Int(c, "http.connect_timeout_s", 10);
  s.http.total_s = Int(c, "http.timeout_s", 120);
  return s;
}

// Replaces the object and destroys the old one, so a reference obtained earlier from Settings()
// dangles. There is no lock either: install before other threads start and before anything, such
// as a Context, holds the reference.
void InstallAppSettings(AppSettings settings) { Installed() = std::make_unique<AppSettings>(std::move(settings)); }

// The reference stays valid until the next install.
const AppSettings& Settings() { return *Installed(); }

}  // namespace quvix::command

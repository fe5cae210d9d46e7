#pragma once
// Process-wide settings: fixed at start-up before any thread starts, read-only afterwards.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config.h"
#include "platform/db.h"
#include "platform/kv.h"

namespace quvix::command {

struct Endpoints {
  std::string erp;
  std::string album_image;
  std::string album_file;
  std::string album_storage;
  std::string juhe;
  std::string qiniu_upload;
  std::string vendor;            // "builtin" or the address of a vendor service
  std::string vendor_catalogue;  // an edited AI catalogue for the built-in service; empty: the built-in one
  std::string ark;
  std::string openai_compat;
  std::map<std::string, std::string> providers;  // claude, doubao, gemini, openrouter, deepseek
  std::vector<std::string> aliexpress_prefixes;
};

struct HttpTimeouts {
  int connect_s = 10;
  int total_s = 120;
};

enum class UiMode { Window, Browser, None };

// The multi-instance folder rule: a program folder named 2…10 must match the Redis database.
enum class FolderMode { Ordinary, MultiInstance, Mismatch };
FolderMode DecideFolderMode(std::string_view folder_name, int redis_db);

struct AppSettings {
  std::string settings_group = "upserver";
  std::string version = "V6.68";
  int redis_db = 0;
  int use_proxy = 0;
  std::string agent_port;
  bool multi_instance = false;
  int sse_port = 8891;
  int worker_count = 3;
  std::string show_name;
  std::string logo_text;
  std::string default_bucket;
  std::string default_image_url;
  std::string default_app_key;
  std::string default_app_secret;
  UiMode ui = UiMode::Window;
  platform::KvOptions redis;
  platform::DbOptions database;
  Endpoints endpoints;
  HttpTimeouts http;
};

// Every key has its default; multi_instance picks the port and worker count from the file.
AppSettings ReadAppSettings(const platform::Config& config, bool multi_instance);

// Set once by start-up (tests set their own).
void InstallAppSettings(AppSettings settings);
const AppSettings& Settings();

}  // namespace quvix::command

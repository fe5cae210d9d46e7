// quvix_server: start-up in a fixed order, then serve until told to stop.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <spdlog/spdlog.h>

#include "command/app_settings.h"
#include "main/app.h"
#include "main/placeholder_page.h"
#include "platform/config.h"
#include "platform/crypto.h"
#include "platform/db.h"
#include "platform/http_server.h"
#include "platform/kv.h"
#include "platform/log.h"
#include "platform/os/process.h"
#include "platform/timer.h"

namespace {

using namespace quvix;

constexpr const char* kConfigFile = "config.yaml";
constexpr const char* kTokenFile = ".quvix-token";

// Signals are taken by sigwait on the main thread, so block them before any thread starts.
sigset_t BlockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

void ClearActiveShops(platform::DbPool& db) {
  // No shop is active after a start until the seller switches one on; a failure does not stop us.
  auto cleared = db.Exec("UPDATE fa_shop SET isnowused = 0 WHERE id > 0");
  std::cout << "清除店铺启用状态: " << (cleared ? "<nil>" : cleared.error()) << std::endl;
}

void AnnounceAddress(const command::AppSettings& settings, const std::string& token) {
  const std::string base = "http://127.0.0.1:" + std::to_string(settings.sse_port) + "/";
  // The full address goes to standard output only; the log file gets it without the token.
  std::cout << "界面地址: " << base << "?token=" << token << std::endl;
  spdlog::info("界面地址: {}?token={}", base, platform::MaskSecret(token));
  if (settings.ui == command::UiMode::Browser) {
    if (Status opened = platform::os::OpenInBrowser(base + "?token=" + token); !opened)
      spdlog::warn("{}", opened.error());
  }
}

}  // namespace

int main() {
  sigset_t stop_signals = BlockStopSignals();
  platform::InitLog("./logs");

  auto config = platform::Config::Load(kConfigFile);
  if (!config) {
    spdlog::critical("{}", config.error());
    return 1;
  }
  const int redis_db = static_cast<int>(config->GetInt("redis.default.db", 0));

  auto executable = platform::os::ExecutablePath();
  const std::string folder_name = executable ? executable->parent_path().filename().string() : std::string();
  const command::FolderMode mode = command::DecideFolderMode(folder_name, redis_db);
  if (mode == command::FolderMode::Mismatch) {
    spdlog::error("-----程序多开---文件夹名称必须和数据库一致-----");
    return 1;
  }

  command::InstallAppSettings(command::ReadAppSettings(*config, mode == command::FolderMode::MultiInstance));
  const command::AppSettings& settings = command::Settings();
  spdlog::info("quvix_server {} 启动: 端口 {}, 工作线程 {}{}", settings.version, settings.sse_port, settings.worker_count,
               settings.multi_instance ? ", 多开模式" : "");

  platform::DbPool db(settings.database);
  ClearActiveShops(db);
  platform::Kv kv(settings.redis);

  platform::Timer timer;  // periodic services register here

  platform::MethodRegistry methods;
  app::App application{settings, db, kv, std::to_string(settings.sse_port)};
  app::RegisterShellMethods(application, methods);

  const std::string token = platform::RandomToken();
  if (Status written = platform::os::WritePrivateFile(kTokenFile, token); !written) spdlog::warn("{}", written.error());
  platform::LocalServer server({settings.sse_port, token, app::kPlaceholderPage}, methods);
  if (!server.Bind()) {
    spdlog::critical("进度事件服务无法监听端口 {}", settings.sse_port);
    return 1;
  }
  std::thread serving([&server] { server.Serve(); });
  AnnounceAddress(settings, token);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  spdlog::info("收到信号 {}，正在退出", signal_number);
  server.Stop();
  serving.join();
  timer.Stop();
  return 0;
}

// quvix_server: start-up in a fixed order, then serve until told to stop.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <spdlog/spdlog.h>

#include "command/app_settings.h"
#include "handlers/clear_img_processor.h"
#include "handlers/public_product_processor.h"
#include "handlers/upload_img_processor.h"
#include "tasks/task_types.h"
#include "main/app.h"
#include "main/desktop.h"
#include "main/task_server.h"
#include "main/ui_assets.h"
#include "platform/config.h"
#include "platform/crypto.h"
#include "platform/db.h"
#include "platform/http_server.h"
#include "platform/kv.h"
#include "platform/log.h"
#include "platform/os/process.h"
#include "platform/timer.h"
#include "service/periodic_services.h"
#include "sse/broadcaster.h"
#include "sse/event_hub.h"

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

void AnnounceAddress(const command::AppSettings& settings, const std::string& url, const std::string& token) {
  // The full address goes to standard output only; the log file gets it without the token.
  std::cout << "界面地址: " << url << std::endl;
  spdlog::info("界面地址: http://127.0.0.1:{}/?token={}", settings.sse_port, platform::MaskSecret(token));
  if (settings.ui == command::UiMode::Browser) {
    if (Status opened = platform::os::OpenInBrowser(url); !opened) spdlog::warn("{}", opened.error());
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

  // The desktop first: a second launch hands over to the running copy here and ends, before it
  // touches the database, Redis or the token file of the running copy.
  const std::string token = platform::RandomToken();
  const std::string url = "http://127.0.0.1:" + std::to_string(settings.sse_port) + "/?token=" + token;
  std::unique_ptr<app::Desktop> desktop =
      app::MakeDesktop({settings.ui, app::WindowTitle(settings), settings.logo_text, url});

  platform::DbPool db(settings.database);
  ClearActiveShops(db);
  platform::Kv kv(settings.redis);
  auto secrets = platform::SecretBox::FromKeyFile(platform::SecretBox::DefaultKeyFile());
  if (!secrets) {
    spdlog::critical("{}", secrets.error());
    return 1;
  }
  command::Context context{settings, db, kv, *secrets};

  platform::Timer timer;
  service::StartPeriodicServices(timer, context);
  // Processors register here as the features that own them arrive.
  platform::queue::Registry processors;
  processors.Register(std::string(tasks::kTypeUploadImage), [upload = handlers::UploadImgProcessor(context)](
                                          const platform::queue::Task& task, auto) { return upload.ProcessTask(task); });
  processors.Register(std::string(tasks::kTypePublicProduct), [publish = handlers::PublicProductProcessor(context)](
                                             const platform::queue::Task& task, auto) { return publish.ProcessTask(task); });
  processors.Register(std::string(tasks::kTypeDelImage), [check = handlers::ClearImgProcessor(context)](
                                        const platform::queue::Task& task, auto) { return check.ProcessTask(task); });
  auto task_server = app::StartTaskServer(settings.redis, settings.worker_count, std::move(processors),
                                          app::QueueTimingsFromConfig(*config));
  if (!task_server) return 1;


  platform::MethodRegistry methods;
  app::App application{context, std::to_string(settings.sse_port)};
  app::RegisterAllMethods(application, methods);
  desktop->RegisterMethods(methods);

  sse::EventHub hub;
  platform::LocalServer server({settings.sse_port, token, app::UiFiles()}, methods);
  sse::InstallEventStream(server.routes(), hub);
  if (!server.Bind()) {
    spdlog::critical("进度事件服务无法监听端口 {}", settings.sse_port);
    return 1;
  }
  // Only the copy that owns the port publishes its token.
  if (Status written = platform::os::WritePrivateFile(kTokenFile, token); !written) spdlog::warn("{}", written.error());
  std::thread serving([&server] { server.Serve(); });
  sse::Broadcaster broadcaster(kv, hub);
  broadcaster.Start();
  AnnounceAddress(settings, url, token);

  const int status = desktop->Run(stop_signals);
  broadcaster.Stop();
  hub.CloseAll();
  server.Stop();
  serving.join();
  timer.Stop();
  task_server.reset();
  return status;
}

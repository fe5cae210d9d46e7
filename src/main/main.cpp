// quvix_server: start-up in a fixed order, then serve until told to stop.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <spdlog/spdlog.h>

#include "command/app_settings.h"
#include "handlers/clear_img_processor.h"
#include "handlers/create_image_processor.h"
#include "handlers/create_title_processor.h"
#include "handlers/public_product_draft_processor.h"
#include "handlers/public_product_processor.h"
#include "handlers/upload_img_processor.h"
#include "main/app.h"
#include "main/desktop_loader.h"
#include "main/image_route.h"
#include "main/task_server.h"
#include "main/ui_assets.h"
#include "platform/config.h"
#include "platform/crypto.h"
#include "platform/db.h"
#include "platform/http_server.h"
#include "platform/kv.h"
#include "platform/log.h"
#include "platform/os/process.h"
#include "platform/os/single_instance.h"
#include "platform/timer.h"
#include "service/outage_notice.h"
#include "service/periodic_services.h"
#include "sse/broadcaster.h"
#include "sse/event_hub.h"
#include "store/photo_store.h"
#include "store/shop_store.h"
#include "tasks/task_types.h"

namespace {

using namespace quvix;

constexpr const char* kConfigFile = "config.yaml";
constexpr const char* kTokenFile = ".quvix-token";
// The same for every copy of the program; the port keeps copies in folders 2 to 10 apart.
constexpr const char* kInstanceId = "5b0e2f7c-8d4a-4c1e-9a3b-6f2d1e7c4a90";
// A later launch asks to be shown the window or only told the address; the running copy
// answers "shown <url>" when it woke its window, else "address <url>".
constexpr std::string_view kAskShow = "show", kAskAddress = "address", kShown = "shown ", kAddress = "address ";

// Signals are taken by sigwait on the main thread, so block them before any thread starts.
sigset_t BlockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

// A start-up error the program ends on: in the log, on standard output, and in a message box
// when there is a window.
int Fatal(app::Desktop& desktop, const std::string& reason) {
  spdlog::critical("{}", reason);
  desktop.ShowFatal(reason);
  return 1;
}

// No shop is active after a start until the seller switches one on. A failed clear does not stop
// us unless the database is out of reach, where nothing would work.
Status ClearActiveShops(platform::DbPool& db, const platform::DbOptions& where) {
  Status cleared = store::ClearShopsInUse(db);
  std::cout << "清除店铺启用状态: " << (cleared ? "<nil>" : cleared.error()) << std::endl;
  if (cleared || cleared.kind() != ErrorKind::Transient) return {};
  return Fail("无法连接数据库 " + where.host + ":" + std::to_string(where.port) + ": " + cleared.error());
}

Status ReachRedis(platform::Kv& kv) {
  if (auto pong = kv.Command({"PING"}); !pong)
    return Fail("无法连接 Redis " + kv.options().host + ":" + std::to_string(kv.options().port) + ": " + pong.error());
  return {};
}

void AnnounceAddress(command::UiMode ui, const std::string& url) {
  // The full address goes to standard output only; the log file gets it without the token.
  std::cout << "界面地址: " << url << std::endl;
  const auto token_at = url.find("token=");
  spdlog::info("界面地址: {}{}", url.substr(0, token_at + 6), platform::MaskSecret(url.substr(token_at + 6)));
  platform::FlushLog();
  if (ui == command::UiMode::Browser) {
    if (Status opened = platform::os::OpenInBrowser(url); !opened) spdlog::warn("{}", opened.error());
  }
}

// A copy already serves this port: it shows its window, or we hand its address on; either way
// this launch ends having touched nothing.
int HandOver(const command::AppSettings& settings, const std::string& reply) {
  if (reply.starts_with(kShown)) {
    std::cout << "程序已在运行，已唤醒已打开的窗口" << std::endl;
    spdlog::info("程序已在运行，已唤醒已打开的窗口");
    return 0;
  }
  if (!reply.starts_with(kAddress)) {
    spdlog::error("程序已在运行，但它的应答无法识别");
    return 1;
  }
  std::cout << "程序已在运行" << std::endl;
  spdlog::info("程序已在运行");
  // A launch that wanted a window gets the page in the browser when the running copy has none.
  const command::UiMode ui = app::WantsWindow(settings.ui) ? command::UiMode::Browser : settings.ui;
  AnnounceAddress(ui, reply.substr(kAddress.size()));
  return 0;
}

// Every task type and the processor that runs it.
platform::queue::Registry RegisterProcessors(const command::Context& context) {
  platform::queue::Registry processors;
  // A worker takes up to this many photos at once: their tokens, rows and addresses each cost one
  // round trip for all. The uploads run one after another, so the slowest host's worst case
  // (three calls at the HTTP time limit) times this stays inside a task's time limit.
  constexpr size_t kPhotosTakenTogether = store::kPhotosPerStatement;
  processors.RegisterBatch(
      std::string(tasks::kTypeUploadImage), kPhotosTakenTogether,
      [upload = handlers::UploadImgProcessor(context)](std::span<const platform::queue::Task> photos, auto) {
        return upload.ProcessBatch(photos);
      });
  processors.Register(std::string(tasks::kTypePublicProduct),
                      [publish = handlers::PublicProductProcessor(context)](const platform::queue::Task& task, auto) {
                        return publish.ProcessTask(task);
                      });
  processors.Register(std::string(tasks::kTypePublicProductDraft),
                      [draft = handlers::PublicProductDraftProcessor(context)](
                          const platform::queue::Task& task, auto) { return draft.ProcessTask(task); });
  processors.Register(std::string(tasks::kTypeDelImage),
                      [check = handlers::ClearImgProcessor(context)](const platform::queue::Task& task, auto) {
                        return check.ProcessTask(task);
                      });
  processors.Register(std::string(tasks::kTypeCreateTitle),
                      [title = handlers::CreateTitleProcessor(context)](const platform::queue::Task& task, auto) {
                        return title.ProcessTask(task);
                      });
  processors.Register(std::string(tasks::kTypeCreateImage),
                      [image = handlers::CreateImageProcessor(context)](const platform::queue::Task& task, auto) {
                        return image.ProcessTask(task);
                      });
  return processors;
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
  spdlog::info("quvix_server {} 启动: 端口 {}, 工作线程 {}{}", settings.version, settings.sse_port,
               settings.worker_count, settings.multi_instance ? ", 多开模式" : "");
  platform::FlushLog();

  // One copy per port, in every mode: a later launch hands over here and ends, before it touches
  // the database, Redis, the workers or the token file of the running copy.
  const std::string token = platform::RandomToken();
  const std::string url = "http://127.0.0.1:" + std::to_string(settings.sse_port) + "/?token=" + token;
  std::unique_ptr<app::Desktop> desktop;  // declared first: it outlives the instance's answers
  std::unique_ptr<platform::os::SingleInstance> instance;
  {
    const std::string name = std::string(kInstanceId) + "-" + std::to_string(settings.sse_port);
    auto claim = platform::os::SingleInstance::Take(name, app::WantsWindow(settings.ui) ? kAskShow : kAskAddress);
    if (!claim) spdlog::warn("单实例锁不可用，第二次启动将不能唤醒本程序: {}", claim.error());
    else if (!claim->held) return HandOver(settings, claim->reply);
    else instance = std::move(claim->held);
  }

  desktop = app::MakeDesktop(settings.ui, {app::WindowTitle(settings), settings.logo_text, url});
  if (instance) {
    instance->Serve([&desktop, &url](std::string_view request) {
      if (request == kAskShow && desktop->HasWindow()) {
        desktop->Wake();
        return std::string(kShown) + url;
      }
      return std::string(kAddress) + url;
    });
  }

  platform::DbPool db(settings.database);
  if (Status reached = ClearActiveShops(db, settings.database); !reached) return Fatal(*desktop, reached.error());
  platform::Kv kv(settings.redis);
  if (Status reached = ReachRedis(kv); !reached) return Fatal(*desktop, reached.error());
  auto secrets = platform::SecretBox::FromKeyFile(platform::SecretBox::DefaultKeyFile());
  if (!secrets) return Fatal(*desktop, secrets.error());
  command::Context context{settings, db, kv, *secrets};
  service::ReportOutages(db, kv);

  // The page is served before the workers start: the seller waits for it, queued work does not.
  platform::MethodRegistry methods;
  app::App application{context, std::to_string(settings.sse_port)};
  app::RegisterAllMethods(application, methods);
  app::RegisterDesktopMethods(*desktop, methods);
  sse::EventHub hub;
  platform::LocalServer server({settings.sse_port, token, app::UiFiles()}, methods);
  sse::InstallEventStream(server.routes(), hub);
  app::InstallImageRoute(server.routes(), context);
  if (!server.Bind()) return Fatal(*desktop, "进度事件服务无法监听端口 " + std::to_string(settings.sse_port));
  // Only the copy that owns the port publishes its token.
  if (Status written = platform::os::WritePrivateFile(kTokenFile, token); !written) spdlog::warn("{}", written.error());
  std::thread serving([&server] { server.Serve(); });
  sse::Broadcaster broadcaster(kv, hub);
  broadcaster.Start();
  const auto stop_serving = [&] {
    broadcaster.Stop();
    hub.CloseAll();
    server.Stop();
    serving.join();
  };

  platform::Timer timer;
  service::StartPeriodicServices(timer, context);
  auto task_server = app::StartTaskServer(
      settings.redis, settings.worker_count, RegisterProcessors(context), app::QueueTimingsFromConfig(*config),
      [&desktop](const std::string& error) { Fatal(*desktop, "任务服务停止: " + error); });
  if (!task_server) {
    timer.Stop();
    stop_serving();
    return 1;
  }
  AnnounceAddress(settings.ui, url);

  const int status = desktop->Run(stop_signals);
  if (instance) instance->Stop();
  stop_serving();
  timer.Stop();
  // Workers that outlast the wait would use the context destroyed on return: then we end here.
  app::StopTaskServer(*task_server, status);
  return status;
}

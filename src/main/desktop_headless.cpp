// The desktop without a window: dialogs answer as failed ones, and Run waits for a stop signal.
#include <spdlog/spdlog.h>

#include "main/desktop_loader.h"
#include "main/method_args.h"
#include "tools/folder_listing.h"

namespace quvix::app {

namespace {

class HeadlessDesktop : public Desktop {
 public:
  bool HasWindow() const override { return false; }
  std::string SelectImageFolder() override { return "选择文件夹出错"; }
  std::string SelectTitleFile() override { return ""; }
  void Wake() override {}
  void ShowFatal(const std::string&) override {}  // the log and standard output have it already

  int Run(const sigset_t& stop_signals) override {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    spdlog::info("收到信号 {}，正在退出", signal_number);
    return 0;
  }
};

// The browser-mode picker's listing: folder names, and .xlsx names when `files` is "1".
nlohmann::ordered_json ListFolder(const platform::MethodArgs& args) {
  auto listing = tools::ListFolder(ArgTrimmed(args, "path"), ArgText(args, "files") == "1");
  if (!listing) return {{"status", -1}, {"message", listing.error()}};
  return {{"status", 1},
          {"message", "读取成功"},
          {"path", listing->path},
          {"parent", listing->parent},
          {"folders", listing->folders},
          {"sheets", listing->sheets}};
}

}  // namespace

std::string WindowTitle(const command::AppSettings& settings) {
  return settings.logo_text + " " + settings.version + " " + settings.show_name;
}

std::unique_ptr<Desktop> MakeHeadlessDesktop() { return std::make_unique<HeadlessDesktop>(); }

void RegisterDesktopMethods(Desktop& desktop, platform::MethodRegistry& registry) {
  // With a window the native dialogs answer; without one the page shows its own picker.
  registry.Add("GetDialogMode", [&desktop](const platform::MethodArgs&) -> nlohmann::ordered_json {
    return {{"status", 1}, {"window", desktop.HasWindow()}};
  });
  registry.Add("ListFolder", ListFolder);
  registry.Add("SelectImageFolder", [&desktop](const platform::MethodArgs&) -> nlohmann::ordered_json {
    return desktop.SelectImageFolder();
  });
  registry.Add("SelectTitleFile",
               [&desktop](const platform::MethodArgs&) -> nlohmann::ordered_json { return desktop.SelectTitleFile(); });
}

}  // namespace quvix::app

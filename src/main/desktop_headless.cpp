#include <spdlog/spdlog.h>

#include "main/desktop.h"

namespace quvix::app {

namespace {

class HeadlessDesktop : public Desktop {
 public:
  void RegisterMethods(platform::MethodRegistry& registry) override {
    registry.Add("SelectImageFolder", [](const platform::MethodArgs&) -> nlohmann::ordered_json { return "选择文件夹出错"; });
    registry.Add("SelectTitleFile", [](const platform::MethodArgs&) -> nlohmann::ordered_json { return ""; });
  }

  int Run(const sigset_t& stop_signals) override {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    spdlog::info("收到信号 {}，正在退出", signal_number);
    return 0;
  }
};

}  // namespace

std::string WindowTitle(const command::AppSettings& settings) {
  return settings.logo_text + " " + settings.version + " " + settings.show_name;
}

std::unique_ptr<Desktop> MakeHeadlessDesktop() { return std::make_unique<HeadlessDesktop>(); }

}  // namespace quvix::app

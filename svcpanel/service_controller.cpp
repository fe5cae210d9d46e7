// Start and stop of the two servers, as the window's buttons ask for them.
#include "service_controller.h"

#include <system_error>

namespace quvix::svcpanel {

namespace fs = std::filesystem;

namespace {

// Each action finds live processes by name, starts or ends servers through ProcessControl, and
// returns the state to show with an optional message. No pid is remembered between calls, so a
// server started elsewhere counts too unless own_folder_only narrows the search. Starting and
// stopping block while they wait and depend on options_.pump to keep the caller responsive.
std::string CodeAndText(std::string_view head, int code, const std::string& text) {
  return std::string(head) + std::to_string(code) + " (" + text + ")";
}

}  // namespace

ServiceController::ServiceController(ServicePaths paths, os::ProcessControl& os, ControllerOptions options)
    : paths_(std::move(paths)), os_(os), options_(std::move(options)) {}

std::vector<int> ServiceController::FindRedis() {
  // An empty path turns the folder filter off.
  return os_.Find(kRedisProcessName, options_.own_folder_only ? paths_.folder : fs::path());
}

std::vector<int> ServiceController::FindMysql() {
  return os_.Find(kMysqlProcessName, options_.own_folder_only ? paths_.folder : fs::path());
}

bool ServiceController::RedisRunning() { return !FindRedis().empty(); }
bool ServiceController::MysqlRunning() { return !FindMysql().empty(); }

ActionResult ServiceController::StartRedis() {
  // Already running: nothing to start, but let the indicator catch up.
  if (RedisRunning()) return {true, {}};

  const auto started =
      os_.Start(paths_.redis_program, {paths_.redis_program.string(), paths_.redis_conf_arg}, paths_.redis_folder);
  if (!started.ok()) {
    return {false, CodeAndText("启动失败！错误代码: ", started.error, started.error_text)};
  }
  const auto waited = os_.WaitIdle(started.pid, options_.start_wait, options_.pump);
  if (waited.outcome == os::WaitOutcome::Exited) {
    return {false, "进程已退出，代码: " + std::to_string(waited.exit_code)};
  }
  // Reached after both Idle and TimedOut, so a slow start still counts as long as the process is
  // found.
  if (RedisRunning()) return {true, {}};
  return {false, "启动异常：进程已退出"};
}

ActionResult ServiceController::StartMysql() {
  if (MysqlRunning()) return {true, {}};

  std::error_code ec;
  // Checked on each start, since the files may have gone since the window opened.
  if (!fs::exists(paths_.mysql_program, ec) || !fs::exists(paths_.mysql_ini, ec)) {
    return {false, "配置文件或程序不存在！[" + paths_.mysql_program.string() + "]"};
  }
  // MySQL accepts --defaults-file only as the first option, so any further options must follow it.
  const auto started =
      os_.Start(paths_.mysql_program, {paths_.mysql_program.string(), "--defaults-file=" + paths_.mysql_ini.string()},
                paths_.mysql_folder);
  if (!started.ok()) return {false, "启动失败，错误代码：" + std::to_string(started.error)};

  // A server that refuses its configuration ends at once; do not show it running.
  const auto waited = os_.WaitIdle(started.pid, options_.start_wait, options_.pump);
  if (waited.outcome == os::WaitOutcome::Exited) {
    return {false, "进程已退出，代码: " + std::to_string(waited.exit_code)};
  }
  // A timeout also lands here: a server still busy after start_wait is reported as running.
  return {true, {}};
}

ActionResult ServiceController::StopRedis() { return Stop(FindRedis(), kRedisProcessName); }
ActionResult ServiceController::StopMysql() { return Stop(FindMysql(), kMysqlProcessName); }

ActionResult ServiceController::Stop(std::vector<int> pids, std::string_view name) {
  if (pids.empty()) return {false, {}};
  const auto ended = os_.Terminate(pids, options_.stop_grace, options_.pump);
  // A fresh search decides the state, so an error from Terminate is shown only if a matching
  // process remains.
  const bool still_running = !os_.Find(name, options_.own_folder_only ? paths_.folder : fs::path()).empty();
  if (!still_running) return {false, {}};
  if (ended.error == 0) return {true, {}};  // one started meanwhile
  return {true, CodeAndText("停止失败！错误代码: ", ended.error, ended.error_text)};
}

}  // namespace quvix::svcpanel

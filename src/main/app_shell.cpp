// Methods of the shell itself: which menus show, the event-stream port, the latest progress lines,
// the folder of an export, and the SQL console of "系统设置".
#include <filesystem>
#include <iostream>

#include "command/recent_settings.h"
#include "main/app.h"
#include "main/method_args.h"
#include "platform/os/process.h"
#include "sse/broadcaster.h"

namespace quvix::app {

namespace {

// The console shows the first rows of what a statement read; the count says how many there were.
constexpr size_t kConsoleRowsShown = 200;

nlohmann::ordered_json ExecuteSQL(App& app, const platform::MethodArgs& args) {
  auto it = args.find("sqlQuery");
  if (it == args.end() || it->second.empty()) return {{"status", -1}, {"message", "sqlQuery 不能为空"}};
  // The maintenance console runs what the seller typed, as typed: that is its job.
  auto outcome = app.ctx.db.ExecuteForConsole(it->second, kConsoleRowsShown);
  // The statement may have changed the settings.
  command::ForgetRecentSettings();
  if (!outcome) {
    std::cerr << "SQL 执行错误: " << outcome.error() << std::endl;
    return {{"status", -1}, {"message", "执行 SQL 失败: " + outcome.error()}};
  }
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& row : outcome->rows) {
    nlohmann::ordered_json cells = nlohmann::ordered_json::array();
    for (const auto& cell : row) cells.push_back(cell ? nlohmann::ordered_json(*cell) : nlohmann::ordered_json());
    rows.push_back(std::move(cells));
  }
  return {{"status", 1},
          {"message", "执行成功"},
          {"affected_rows", outcome->affected_rows},
          {"rows_read", outcome->rows_read},
          {"columns", outcome->columns},
          {"rows", std::move(rows)}};
}

// Opens the folder of a file the program exported (the working folder), and nothing else.
nlohmann::ordered_json OpenExportFolder(App&, const platform::MethodArgs& args) {
  namespace fs = std::filesystem;
  auto it = args.find("file");
  std::error_code ec;
  const fs::path here = fs::canonical(fs::current_path(), ec);
  const fs::path file = it == args.end() || ec ? fs::path() : fs::weakly_canonical(fs::path(it->second), ec);
  if (ec || file.extension() != ".xlsx" || file.parent_path() != here || !fs::is_regular_file(file, ec))
    return Failed("只能打开导出文件所在的文件夹");
  Status opened = platform::os::OpenFolder(here);
  return opened ? Succeeded("已打开文件夹") : Failed(opened.error());
}

// The lines broadcast lately, oldest first, so a reloaded page refills its logs.
nlohmann::ordered_json LoadRecentProgress(App& app, const platform::MethodArgs&) {
  auto kept = app.ctx.kv.Command({"LRANGE", sse::kRecentLines, "0", "-1"});
  if (!kept) return {{"status", -1}, {"message", "读取日志失败: " + kept.error()}};
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (const auto& entry : kept->elements) {
    auto line = nlohmann::ordered_json::parse(entry.str, nullptr, false);
    if (line.is_object()) lines.push_back(std::move(line));
  }
  return {{"status", 1}, {"message", "读取成功"}, {"data", std::move(lines)}};
}

}  // namespace

void RegisterShellMethods(App& app, platform::MethodRegistry& registry) {
  registry.Add("GetSSEPort", [&app](const platform::MethodArgs&) -> nlohmann::ordered_json { return app.ssePort; });
  registry.Add("GetHidenStatus", [&app](const platform::MethodArgs&) -> nlohmann::ordered_json {
    return {{"status", 1},
            {"showlocalup", app.Showlocalup},
            {"showyunup", app.Showyunup},
            {"showtitle", app.Showtitle},
            {"showimage", app.Showimage}};
  });
  registry.Add("ExecuteSQL", [&app](const platform::MethodArgs& args) { return ExecuteSQL(app, args); });
  registry.Add("OpenExportFolder", [&app](const platform::MethodArgs& args) { return OpenExportFolder(app, args); });
  registry.Add("LoadRecentProgress",
               [&app](const platform::MethodArgs& args) { return LoadRecentProgress(app, args); });
}

}  // namespace quvix::app

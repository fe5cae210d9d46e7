// Methods of the shell itself: which menus show, the event-stream port, the latest progress lines,
// and the SQL console of "系统设置".
#include <iostream>

#include "main/app.h"
#include "sse/broadcaster.h"

namespace quvix::app {

namespace {

nlohmann::ordered_json ExecuteSQL(App& app, const platform::MethodArgs& args) {
  auto it = args.find("sqlQuery");
  if (it == args.end() || it->second.empty()) return {{"status", -1}, {"message", "sqlQuery 不能为空"}};
  // The maintenance console runs what the seller typed, as typed: that is its job.
  Status outcome = app.ctx.db.ExecuteAlone(it->second);
  if (!outcome) {
    std::cerr << "SQL 执行错误: " << outcome.error() << std::endl;
    return {{"status", -1}, {"message", "执行 SQL 失败: " + outcome.error()}};
  }
  return {{"status", 1}, {"message", "执行成功"}};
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
  registry.Add("LoadRecentProgress", [&app](const platform::MethodArgs& args) { return LoadRecentProgress(app, args); });
}

}  // namespace quvix::app

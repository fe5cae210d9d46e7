#pragma once
// The application object the page calls. Each screen's bound methods live in a file of their own
// and are added to the registry by a Register…Methods function.
#include <string>

#include "command/app_settings.h"
#include "platform/db.h"
#include "platform/http_server.h"
#include "platform/kv.h"

namespace quvix::app {

struct App {
  const command::AppSettings& settings;
  platform::DbPool& db;
  platform::Kv& kv;
  std::string ssePort;  // the progress-event port as decimal text
  int Showlocalup = 1;
  int Showyunup = 1;
  int Showtitle = 1;
  int Showimage = 1;
};

// GetSSEPort, GetHidenStatus, ExecuteSQL.
void RegisterShellMethods(App& app, platform::MethodRegistry& registry);

}  // namespace quvix::app

// Start and stop of the two servers, as the window's buttons ask for them.
// Each action reports the state the indicator should show and an optional toast.
#pragma once

#include <chrono>
#include <string>

#include "os/process_control.h"
#include "service_paths.h"

namespace quvix::svcpanel {

struct ActionResult {
  bool running = false;
  std::string toast;  // UTF-8; empty for none
};

struct ControllerOptions {
  // Only processes whose program lies inside the svcpanel folder count. The
  // window works by process name alone; tests set this so they never touch
  // servers that are not theirs.
  bool own_folder_only = false;
  std::chrono::milliseconds start_wait{5000};
  std::chrono::milliseconds stop_grace{10000};
  os::Pump pump;
};

class ServiceController {
 public:
  ServiceController(ServicePaths paths, os::ProcessControl& os, ControllerOptions options = {});

  bool RedisRunning();
  bool MysqlRunning();

  ActionResult StartRedis();
  ActionResult StartMysql();
  ActionResult StopRedis();
  ActionResult StopMysql();

  const ServicePaths& paths() const { return paths_; }

 private:
  std::vector<int> FindRedis();
  std::vector<int> FindMysql();
  ActionResult Stop(std::vector<int> pids, std::string_view name);

  ServicePaths paths_;
  os::ProcessControl& os_;
  ControllerOptions options_;
};

}  // namespace quvix::svcpanel

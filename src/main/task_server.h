#pragma once
// The in-process task server: the six weighted queues, `worker_count` workers, processors looked
// up by task type. It uses the same Redis server and database as the key-value client.
#include <functional>
#include <memory>
#include <string>

#include "platform/config.h"
#include "platform/kv.h"
#include "platform/queue/registry.h"
#include "platform/queue/server.h"

namespace quvix::app {

// queue.lease_s, queue.heartbeat_s and queue.recover_s; every other timing keeps its default.
platform::queue::ServerTimings QueueTimingsFromConfig(const platform::Config& config);

// Called when the server cannot run; the default logs the error as fatal and ends the program.
using FatalHandler = std::function<void(const std::string& error)>;
void LogFatalAndExit(const std::string& error);

// Starts the workers (worker_count below 1: one per processor core) and returns the running
// server (stopped when destroyed), or nullptr after calling on_fatal.
std::unique_ptr<platform::queue::Server> StartTaskServer(const platform::KvOptions& redis, int worker_count,
                                                         platform::queue::Registry processors,
                                                         const platform::queue::ServerTimings& timings = {},
                                                         const FatalHandler& on_fatal = LogFatalAndExit);

// Stops the workers. Some still running after the wait use objects the caller is about to
// destroy, so then the process ends at once with `exit_status`, its log flushed.
void StopTaskServer(platform::queue::Server& server, int exit_status);

}  // namespace quvix::app

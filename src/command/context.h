#pragma once
// What bound methods, processors and services share: settings, the database pool, Redis, the
// credential box, the clock and the cancel flags. Built once at start-up; tests build their own.
#include "command/app_settings.h"
#include "command/cancel_flag.h"
#include "command/clock.h"
#include "platform/crypto.h"
#include "platform/db.h"
#include "platform/kv.h"

namespace quvix::command {

struct Context {
  const AppSettings& settings;
  platform::DbPool& db;
  platform::Kv& kv;
  const platform::SecretBox& secrets;
  const Clock& clock = SystemClock();
  CancelFlags& cancel = ProcessCancelFlags();
};

}  // namespace quvix::command

#pragma once
// The settings rows read in the last few seconds. A shop's upload settings are read for every
// photo of a batch and change only when the seller saves them: reads close together share one
// query, and every write through the program forgets what was kept.
#include <cstdint>
#include <optional>

#include "models/settings_records.h"
#include "platform/db.h"

namespace quvix::command {

// The row (or its absence) read from `db` under `key` within the last few seconds, nullopt when
// it must be read again; and the generation to keep a fresh read under.
struct RecentLookup {
  std::optional<std::optional<models::ConfigRow>> row;
  uint64_t generation = 0;
};
RecentLookup FindRecentSettingsRow(const platform::DbPool& db, const models::ConfigKey& key);
// Kept only when nothing was forgotten since the lookup: a read that began before a save must not
// outlive it.
void KeepSettingsRow(const platform::DbPool& db, const models::ConfigKey& key, std::optional<models::ConfigRow> row,
                     uint64_t generation);
// After any write to the settings table: a save, a statement from the SQL console, or a test's
// own write.
void ForgetRecentSettings();

}  // namespace quvix::command

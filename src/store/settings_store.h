#pragma once
// Settings records (fa_config), one JSON text per group, title and rule. The locked
// read-merge-write that every save goes through is command::SaveRecord.
#include <cstdint>
#include <optional>
#include <string>

#include "models/settings_records.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// The first row of the record; nothing when none was saved.
Result<std::optional<models::ConfigRow>> FindConfig(platform::DbPool& db, const models::ConfigKey& key);
Status UpdateConfigValue(platform::DbPool& db, int64_t id, const std::string& value);
// A first save of the record under the row name `name`.
Status AddConfig(platform::DbPool& db, const models::ConfigKey& key, const std::string& name, const std::string& value);

}  // namespace quvix::store

// fa_config.
#include "store/settings_store.h"

namespace quvix::store {

// Stores each setting as a text value found by group, title and rule. A save starts with
// FindConfig: the row id it returns is what UpdateConfigValue needs, and an empty result calls for
// AddConfig. No lock or transaction is taken here, so the caller has to hold those steps together.
Result<std::optional<models::ConfigRow>> FindConfig(platform::DbPool& db, const models::ConfigKey& key) {
  // The backticks are needed because group is a reserved word in SQL.
  auto rows =
      db.Query("SELECT id, value FROM fa_config WHERE `group` = ? AND title = ? AND rule = ? ORDER BY id LIMIT 1",
               {key.group, key.title, key.rule});
  if (!rows) return rows.failure();
  if (rows->empty()) return std::optional<models::ConfigRow>();
  return std::optional(models::ConfigRow{rows->front().Int("id"), rows->front().Text("value")});
}

Status UpdateConfigValue(platform::DbPool& db, int64_t id, const std::string& value) {
  auto updated = db.Update("fa_config", {{"value", value}}, "id = ?", {id});
  if (!updated) return updated.failure();
  return {};
}

Status AddConfig(platform::DbPool& db, const models::ConfigKey& key, const std::string& name,
                 const std::string& value) {
  // Title, group and rule must be stored exactly as FindConfig will search for them; name plays no
  // part in that lookup.
  auto inserted = db.Insert("fa_config", {{"name", name},
                                          {"title", key.title},
                                          {"type", std::string("array")},
                                          {"group", key.group},
                                          {"value", value},
                                          {"rule", key.rule}});
  if (!inserted) return inserted.failure();
  return {};
}

}  // namespace quvix::store

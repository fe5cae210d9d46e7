// fa_shop, with the sealed cookie opened only here.
#include "store/shop_store.h"

namespace quvix::store {

namespace {

// Moves shop rows between fa_shop and the program, sealing the cookie on the way in and opening it
// on the way out. A row starts with shop id 0 while it waits for a cookie; SaveAccountShops then
// replaces it with the account's real shops, and SetShopInUse picks the one that OpenActiveShop
// returns. Two ids are in play: id is the table's own key, while shop_id is the ERP's and is what
// the dependent tables refer to. Changes that span several statements run in one transaction.
Result<std::optional<OpenedShop>> Opened(const platform::Rows& rows, const platform::SecretBox& secrets) {
  if (rows.empty()) return std::optional<OpenedShop>();
  const platform::Row& row = rows.front();
  auto cookie = secrets.Open(row.Text("cookie"));
  if (!cookie) return Fail(ErrorKind::InvalidInput, "店铺cookie无法读取: " + cookie.error());
  return std::optional(OpenedShop{row.Int("shop_id"), static_cast<int>(row.Int("shop_type")), row.Int("puid"),
                                  row.Text("shop_name"), row.Int("total_num"), std::move(cookie).value()});
}

std::vector<models::Shop> Shops(const platform::Rows& rows) {
  std::vector<models::Shop> shops;
  for (const auto& row : rows) shops.push_back(models::ShopFromRow(row));
  return shops;
}

// These are the columns Opened reads, so a new field in OpenedShop needs its column here too. The
// trailing space lets the callers append their WHERE directly.
constexpr const char* kOpenedColumns = "SELECT shop_id, shop_type, puid, shop_name, total_num, cookie FROM fa_shop ";

}  // namespace

Result<std::optional<OpenedShop>> OpenShop(platform::DbPool& db, const platform::SecretBox& secrets, int64_t shop_id) {
  auto rows = db.Query(std::string(kOpenedColumns) + "WHERE shop_id = ? ORDER BY id LIMIT 1", {shop_id});
  if (!rows) return rows.failure();
  return Opened(*rows, secrets);
}

Result<std::optional<OpenedShop>> OpenActiveShop(platform::DbPool& db, const platform::SecretBox& secrets) {
  // Both flags must be set: a shop switched on whose login is no longer valid is not returned.
  // Should several rows qualify, the lowest id is taken.
  auto rows = db.Query(std::string(kOpenedColumns) + "WHERE isnowused = 1 AND isvalid = 1 ORDER BY id LIMIT 1");
  if (!rows) return rows.failure();
  return Opened(*rows, secrets);
}

Result<std::optional<models::Shop>> FindShopRow(platform::DbPool& db, int64_t id) {
  auto rows = db.Query("SELECT * FROM fa_shop WHERE id = ?", {id});
  if (!rows) return rows.failure();
  if (rows->empty()) return std::optional<models::Shop>();
  return std::optional(models::ShopFromRow(rows->front()));
}

Result<std::vector<models::Shop>> ListShops(platform::DbPool& db, int64_t limit, int64_t offset) {
  // The id filter and order match AllShops and CountShops, so pages add up to the count. A limit
  // of 20 with an offset of 40 gives the 41st to 60th shop.
  auto rows = db.Query("SELECT * FROM fa_shop WHERE id > 0 ORDER BY id LIMIT ? OFFSET ?", {limit, offset});
  if (!rows) return rows.failure();
  return Shops(*rows);
}

Result<std::vector<models::Shop>> AllShops(platform::DbPool& db) {
  auto rows = db.Query("SELECT * FROM fa_shop WHERE id > 0 ORDER BY id");
  if (!rows) return rows.failure();
  return Shops(*rows);
}

Result<int64_t> CountShops(platform::DbPool& db) {
  auto count = db.Query("SELECT COUNT(*) AS n FROM fa_shop WHERE id > 0");
  if (!count) return count.failure();
  // COUNT without GROUP BY yields one row even for an empty table, so the first row can be read
  // without a check.
  return count->front().Int("n");
}

Result<bool> HasShopWaitingForCookie(platform::DbPool& db) {
  auto rows = db.Query("SELECT id FROM fa_shop WHERE shop_id = 0 LIMIT 1");
  if (!rows) return rows.failure();
  return !rows->empty();
}

Status AddShopWaitingForCookie(platform::DbPool& db, const std::string& name, int64_t shop_type, int64_t now) {
  // No shop_id is written, so the row counts as waiting through the column's default. Whether
  // another row already waits is not checked here; the caller asks HasShopWaitingForCookie first.
  auto inserted = db.Insert("fa_shop", {{"shop_name", name},
                                        {"shop_type", shop_type},
                                        {"isnowused", int64_t{0}},
                                        {"status", int64_t{0}},
                                        {"isvalid", int64_t{0}},
                                        {"create_time", now}});
  if (!inserted) return inserted.failure();
  return {};
}

Status RenameShop(platform::DbPool& db, int64_t id, const std::string& name, int64_t shop_type) {
  auto updated = db.Update("fa_shop", {{"shop_name", name}, {"shop_type", shop_type}}, "id = ?", {id});
  if (!updated) return updated.failure();
  return {};
}

Result<SavedAccountShops> SaveAccountShops(platform::DbPool& db, const platform::SecretBox& secrets,
                                           const models::Shop& waiting, const std::string& account,
                                           const std::vector<models::ShopItem>& shops, const std::string& cookie,
                                           int64_t now) {
  // Sealed once, before the transaction, so each row of the account carries the same sealed text.
  const std::string sealed = secrets.Seal(cookie);
  SavedAccountShops saved;
  Status written_all = db.Transaction([&](platform::DbSession& s) -> Status {
    // The names are collected outside the transaction's own data and a rollback does not undo
    // them. Clearing them here keeps a repeated run of this body from listing a shop twice.
    saved = {};
    // Only a row still without an ERP shop id is removed. When the cookie is renewed for a real
    // shop, its row stays and is refreshed below if the account still lists it.
    if (waiting.shop_id == 0)
      if (auto r = s.Exec("DELETE FROM fa_shop WHERE id = ?", {waiting.id}); !r) return r.failure();
    for (const auto& item : shops) {
      // Rows are matched by ERP shop id and not by account, so a shop already stored under another
      // account is taken over by this one.
      auto existing = s.Query("SELECT id FROM fa_shop WHERE shop_id = ? LIMIT 1", {item.id});
      if (!existing) return existing.failure();
      platform::Fields fields = {{"cookie", sealed},  {"account", account},    {"shop_name", item.name},
                                 {"puid", item.puid}, {"isvalid", int64_t{1}}, {"shop_type", int64_t{item.shop_type}}};
      // A placeholder only: both branches below assign the real result before it is checked.
      Result<platform::ExecResult> written = Error{};
      if (existing->empty()) {
        fields.emplace_back("shop_id", item.id);
        fields.emplace_back("create_time", now);
        written = s.Insert("fa_shop", fields);
        saved.added.push_back(item.name);
      } else {
        // Neither isnowused nor create_time is among the fields, so a refreshed shop keeps its
        // place as the one in use and its original creation time.
        fields.emplace_back("update_time", now);
        written = s.Update("fa_shop", fields, "shop_id = ?", {item.id});
        saved.refreshed.push_back(item.name);
      }
      // A failure on one shop rolls back the whole save, including the removal of the waiting row.
      // The name already noted above is then dropped with the rest of saved.
      if (!written) return written.failure();
    }
    return {};
  });
  if (!written_all) return written_all.failure();
  return saved;
}

Status ClearShopsInUse(platform::DbPool& db) {
  auto cleared = db.Exec("UPDATE fa_shop SET isnowused = 0 WHERE id > 0");
  if (!cleared) return cleared.failure();
  return {};
}

// With shops 3, 5 and 7, switching 5 on leaves them at 0, 1, 0. If shop 5 is not logged in, the
// same statement leaves all three at 0. Switching off touches only the given row.
Status SetShopInUse(platform::DbPool& db, int64_t id, bool in_use) {
  // One statement: this shop on (when logged in), every other one off.
  auto updated = in_use ? db.Exec("UPDATE fa_shop SET isnowused = IF(id = ? AND isvalid = 1, 1, 0)", {id})
                        : db.Exec("UPDATE fa_shop SET isnowused = 0 WHERE id = ?", {id});
  if (!updated) return updated.failure();
  return {};
}

Status DeleteShopAndItsData(platform::DbPool& db, const models::Shop& shop) {
  return db.Transaction([&](platform::DbSession& s) -> Status {
    // A waiting row has no ERP shop id to delete by: matching on shop_id 0 would reach beyond this
    // row. It is removed by its own id, and the dependent tables are left alone.
    if (shop.shop_id == 0) {
      auto r = s.Exec("DELETE FROM fa_shop WHERE id = ?", {shop.id});
      return r ? Status{} : Status{r.failure()};
    }
    // All three tables are keyed by the ERP shop id. The shop row goes last, and a failure at any
    // step restores what was already deleted.
    for (const char* sql : {"DELETE FROM fa_size_mb WHERE shop_id = ?", "DELETE FROM fa_productbox WHERE shop_id = ?",
                            "DELETE FROM fa_shop WHERE shop_id = ?"})
      if (auto r = s.Exec(sql, {shop.shop_id}); !r) return r.failure();
    return {};
  });
}

Status SetDraftTotal(platform::DbPool& db, int64_t shop_id, int64_t total, int64_t now) {
  // The row is chosen by ERP shop id, unlike RenameShop, which takes the table's own id.
  auto updated = db.Update("fa_shop", {{"total_num", total}, {"update_time", now}}, "shop_id = ?", {shop_id});
  if (!updated) return updated.failure();
  return {};
}

}  // namespace quvix::store

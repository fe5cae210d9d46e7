#pragma once
// The seller's shops (fa_shop) and their ERP cookies. The cookie is sealed and opened here and
// nowhere else; every reader of a shop with its cookie goes through OpenShop or OpenActiveShop.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/shop.h"
#include "platform/crypto.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// A shop ready for its ERP requests: the cookie opened.
struct OpenedShop {
  int64_t shop_id = 0;
  int shop_type = 0;
  int64_t puid = 0;
  std::string shop_name;
  int64_t total_num = 0;  // drafts counted in its ERP draft box
  std::string cookie;
};

// The shop with this ERP shop id; nothing when there is none. A cookie that does not open fails
// as invalid input (the seller imports it again); a database failure keeps its kind.
Result<std::optional<OpenedShop>> OpenShop(platform::DbPool& db, const platform::SecretBox& secrets, int64_t shop_id);
// The shop switched on and logged in; nothing when none is.
Result<std::optional<OpenedShop>> OpenActiveShop(platform::DbPool& db, const platform::SecretBox& secrets);

// The shops screen's rows.
Result<std::optional<models::Shop>> FindShopRow(platform::DbPool& db, int64_t id);
Result<std::vector<models::Shop>> ListShops(platform::DbPool& db, int64_t limit, int64_t offset);
Result<std::vector<models::Shop>> AllShops(platform::DbPool& db);
Result<int64_t> CountShops(platform::DbPool& db);
// A row added by hand waits for its cookie (shop id 0); only one may wait at a time.
Result<bool> HasShopWaitingForCookie(platform::DbPool& db);
Status AddShopWaitingForCookie(platform::DbPool& db, const std::string& name, int64_t shop_type, int64_t now);
Status RenameShop(platform::DbPool& db, int64_t id, const std::string& name, int64_t shop_type);
// The account's shops as a cookie save left them, by name: new rows, and rows refreshed.
struct SavedAccountShops {
  std::vector<std::string> added;
  std::vector<std::string> refreshed;
};
// Every shop of the account behind a cookie, added or refreshed with the cookie sealed; the row
// that waited for the cookie gives way to them.
Result<SavedAccountShops> SaveAccountShops(platform::DbPool& db, const platform::SecretBox& secrets,
                                           const models::Shop& waiting, const std::string& account,
                                           const std::vector<models::ShopItem>& shops, const std::string& cookie,
                                           int64_t now);
// After a start no shop is in use until the seller switches one on.
Status ClearShopsInUse(platform::DbPool& db);
// Switches this shop on (only when logged in) and every other one off; or this one off.
Status SetShopInUse(platform::DbPool& db, int64_t id, bool in_use);
// The shop and what the program keeps for it (templates, the goods box).
Status DeleteShopAndItsData(platform::DbPool& db, const models::Shop& shop);
Status SetDraftTotal(platform::DbPool& db, int64_t shop_id, int64_t total, int64_t now);

}  // namespace quvix::store

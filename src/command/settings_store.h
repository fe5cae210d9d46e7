#pragma once
// Settings records: readers for the workers, and the one locked read-merge-write
// that every save goes through.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/context.h"
#include "models/settings_records.h"

namespace quvix::command {

inline constexpr const char* kCommonIni = "common_ini";
inline constexpr const char* kPublicIni = "public_ini";
inline constexpr const char* kTitleIni = "title_ini";
inline constexpr const char* kImageIni = "image_ini";

// Letters and digits, for row names (20) and upload tokens (16).
std::string GenerateRandomString(size_t length);
// `count` of them at once: a batch draws one token per photo.
std::vector<std::string> GenerateRandomStrings(size_t count, size_t length);

// The stored JSON of a record: nullopt when no row exists.
Result<std::optional<std::string>> LoadRecordValue(const Context& ctx, std::string_view title, std::string_view rule);

// A shop's upload settings, credentials opened.
Result<models::CommonIni> GetCommonIni(const Context& ctx, std::string_view shop_id);
// A record reader's error: the database could not be read (the database's kind), the record is
// missing (NotFound) or it does not decode (InvalidInput).
inline constexpr std::string_view kRecordReadFailed = "failed to fetch common_ini from database: ";
inline bool IsRecordReadFailure(const Error& error) {
  return error.kind != ErrorKind::NotFound && error.kind != ErrorKind::InvalidInput;
}
inline constexpr std::string_view kRecordMissing = "----未读取到CommonIni信息----";
// The same for a batch: "读取配置失败2" when the shop has saved no settings, "读取配置失败1" when
// they cannot be read (the cause is logged).
Result<models::CommonIni> LoadShopSettings(const Context& ctx, int64_t shop_id);
Result<models::TitleIni> GetTitleIni(const Context& ctx);
Result<models::ImageIni> GetImageIni(const Context& ctx);

// Reads the stored record (nullopt when there is none or it does not decode), lets `merge` build
// the new JSON, and writes it back, inserting the row on a first save. Saves are serialised.
// Errors: "query" when the lookup failed, "write" when the insert or update failed.
enum class SaveFailure { Query, Write };
std::optional<SaveFailure> SaveRecord(
    const Context& ctx, std::string_view title, std::string_view rule,
    const std::function<nlohmann::ordered_json(const std::optional<nlohmann::json>&)>& merge);

// Seal and open the two credentials inside an upload-settings record.
models::CommonIni SealCredentials(const Context& ctx, models::CommonIni record);
Result<models::CommonIni> OpenCredentials(const Context& ctx, models::CommonIni record);

}  // namespace quvix::command

// Settings records: readers for the workers, and the one locked read-merge-write that every save
// goes through (the rows themselves are store/settings_store's).
#include "command/settings_store.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>

#include <sodium.h>
#include <spdlog/spdlog.h>

#include "command/recent_settings.h"
#include "store/settings_store.h"

namespace quvix::command {

namespace {

// Settings rows are addressed by the caller's settings group, a title and a rule; the rule is the
// shop id for upload settings and empty for the title and image records. The record readers try
// the recent rows, then the store, and decode the JSON; upload settings also get their credentials
// opened, and that result is kept. SaveRecord reads the store directly, merges and writes under
// one lock, then drops the recent rows. The kept upload settings need no such step, because they
// are matched against the row's current text.
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::mutex& SaveLock() {
  static std::mutex lock;
  return lock;
}

models::ConfigKey KeyOf(const Context& ctx, std::string_view title, std::string_view rule) {
  return {ctx.settings.settings_group, std::string(title), std::string(rule)};
}

Result<std::optional<models::ConfigRow>> FindRow(const Context& ctx, std::string_view title, std::string_view rule) {
  return store::FindConfig(ctx.db, KeyOf(ctx, title, rule));
}

// For the readers on a batch's road; a save reads afresh under its lock.
Result<std::optional<models::ConfigRow>> FindRecentRow(const Context& ctx, std::string_view title,
                                                       std::string_view rule) {
  const models::ConfigKey key = KeyOf(ctx, title, rule);
  RecentLookup recent = FindRecentSettingsRow(ctx.db, key);
  if (recent.row) return std::move(*recent.row);
  auto row = store::FindConfig(ctx.db, key);
  // A failed read is not kept, but a read that found no row is passed on as an empty optional. The
  // generation must be the one from before the store read: one fetched now would not reveal a
  // ForgetRecentSettings that ran in between.
  if (row) KeepSettingsRow(ctx.db, key, *row, recent.generation);
  return row;
}

// The stored text of a record; the error texts are the ones every reader reports.
Result<std::string> FindRecordText(const Context& ctx, std::string_view title, std::string_view rule) {
  auto row = FindRecentRow(ctx, title, rule);
  if (!row) return Prefixed(kRecordReadFailed, row.failure());
  if (!row->has_value()) return Fail(ErrorKind::NotFound, std::string(kRecordMissing));
  return std::move((*row)->value);
}

template <typename Record>
Result<Record> DecodeRecord(const std::string& text, Record (*from_json)(const nlohmann::json&)) {
  // With exceptions switched off, malformed JSON comes back as a discarded value instead of a
  // throw. Only syntax is checked here; the fields are left to from_json.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return Fail(ErrorKind::InvalidInput, "failed to unmarshal common_ini value: invalid JSON");
  return from_json(parsed);
}

template <typename Record>
Result<Record> ReadRecord(const Context& ctx, std::string_view title, std::string_view rule,
                          Record (*from_json)(const nlohmann::json&)) {
  auto text = FindRecordText(ctx, title, rule);
  if (!text) return text.failure();
  return DecodeRecord(*text, from_json);
}

// Each shop's upload settings as last opened, reused while their stored text stays the same: a
// batch reads them for every photo, and decoding them and opening the credentials cost more than
// finding the row.
class OpenedUploadSettings {
 public:
  std::optional<models::CommonIni> Find(const Context& ctx, std::string_view shop, const std::string& text) {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(KeyOf(ctx, shop));
    // Comparing the text is what retires an old entry after a save. The box's address is compared
    // too, so settings opened with one SecretBox are not handed to a context using another.
    if (it == kept_.end() || it->second.text != text || it->second.secrets != &ctx.secrets) return std::nullopt;
    return it->second.opened;
  }
  void Keep(const Context& ctx, std::string_view shop, std::string text, models::CommonIni opened) {
    std::lock_guard lock(mutex_);
    // A full map is emptied outright, even if this shop already has an entry; the cost is only
    // that shops are decoded and opened again.
    if (kept_.size() >= kMaxShops) kept_.clear();
    kept_[KeyOf(ctx, shop)] = {std::move(text), &ctx.secrets, std::move(opened)};
  }

 private:
  static constexpr size_t kMaxShops = 256;
  struct Kept {
    std::string text;
    const platform::SecretBox* secrets = nullptr;
    models::CommonIni opened;
  };
  static std::string KeyOf(const Context& ctx, std::string_view shop) {
    // The newline keeps pairs apart: without it, group "g1" with shop "23" and group "g12" with
    // shop "3" would both give "g123".
    return ctx.settings.settings_group + '\n' + std::string(shop);
  }
  std::mutex mutex_;
  std::map<std::string, Kept> kept_;
};

OpenedUploadSettings& OpenedSettings() {
  static OpenedUploadSettings kept;
  return kept;
}

}  // namespace

std::vector<std::string> GenerateRandomStrings(size_t count, size_t length) {
  // A secure source: tokens drawn in the same instant must still differ.
  if (sodium_init() < 0) std::abort();
  // Random bytes are drawn a pool at a time (a draw is a system call), about what is still needed;
  // bytes that would favour the first letters of the alphabet are skipped.
  const size_t n = kAlphabet.size();
  // With 62 letters and digits the limit is 248, four full rounds of the alphabet. Bytes 248 to
  // 255 would otherwise give "a" to "h" a fifth chance.
  const size_t limit = 256 - 256 % n;
  std::vector<std::string> out(count);
  std::array<unsigned char, 4096> pool;
  size_t used = 0, drawn = 0, wanted = count * length;
  for (std::string& text : out) {
    text.reserve(length);
    while (text.size() < length) {
      if (used == drawn) {
        // One string of 20 asks for 20 + 5 + 16 = 41 bytes, the surplus covering skipped ones. If
        // they still run out, the loop draws again for what is left; unused bytes carry over to
        // the next string.
        drawn = std::min(pool.size(), wanted + wanted / 4 + 16);
        randombytes_buf(pool.data(), drawn);
        used = 0;
      }
      const unsigned char b = pool[used++];
      if (b < limit) {
        text.push_back(kAlphabet[b % n]);
        --wanted;
      }
    }
  }
  return out;
}

std::string GenerateRandomString(size_t length) { return std::move(GenerateRandomStrings(1, length).front()); }

Result<std::optional<std::string>> LoadRecordValue(const Context& ctx, std::string_view title, std::string_view rule) {
  auto row = FindRow(ctx, title, rule);
  if (!row) return row.failure();
  if (!row->has_value()) return std::optional<std::string>();
  return std::optional<std::string>((*row)->value);
}

models::CommonIni SealCredentials(const Context& ctx, models::CommonIni record) {
  record.qiniu_appkey = ctx.secrets.Seal(record.qiniu_appkey);
  record.qiniu_appsecret = ctx.secrets.Seal(record.qiniu_appsecret);
  return record;
}

Result<models::CommonIni> OpenCredentials(const Context& ctx, models::CommonIni record) {
  // The pointers refer to the local copy, so a failure on either credential returns an error and
  // never a half-opened record.
  for (std::string* secret : {&record.qiniu_appkey, &record.qiniu_appsecret}) {
    auto opened = ctx.secrets.Open(*secret);
    if (!opened)
      return Fail(ErrorKind::InvalidInput, "failed to unmarshal common_ini value: 存储密钥无法解密,请重新填写");
    *secret = std::move(opened).value();
  }
  return record;
}

Result<models::CommonIni> GetCommonIni(const Context& ctx, std::string_view shop_id) {
  auto text = FindRecordText(ctx, kCommonIni, shop_id);
  if (!text) return text.failure();
  // The row's text is fetched first even when opened settings are kept, so a missing or changed
  // row is noticed.
  if (auto kept = OpenedSettings().Find(ctx, shop_id, *text)) return std::move(*kept);
  auto record = DecodeRecord(*text, models::CommonIniFromJson);
  if (!record) return record;
  auto opened = OpenCredentials(ctx, std::move(record).value());
  // Only a success is kept; credentials that fail to open are tried again on the next read.
  if (opened) OpenedSettings().Keep(ctx, shop_id, std::move(text).value(), *opened);
  return opened;
}

Result<models::CommonIni> LoadShopSettings(const Context& ctx, int64_t shop_id) {
  auto settings = GetCommonIni(ctx, std::to_string(shop_id));
  if (settings) return settings;
  if (settings.kind() == ErrorKind::NotFound) return Fail(ErrorKind::NotFound, "读取配置失败2");
  spdlog::error("【GetCommonIni】读取配置失败: {}", settings.error());
  // The text is replaced but the kind is passed through, so IsRecordReadFailure still works on
  // this error.
  return Fail(settings.kind(), "读取配置失败1");
}

Result<models::TitleIni> GetTitleIni(const Context& ctx) {
  return ReadRecord(ctx, kTitleIni, "", models::TitleIniFromJson);
}

Result<models::ImageIni> GetImageIni(const Context& ctx) {
  return ReadRecord(ctx, kImageIni, "", models::ImageIniFromJson);
}

std::optional<SaveFailure> SaveRecord(
    const Context& ctx, std::string_view title, std::string_view rule,
    const std::function<nlohmann::ordered_json(const std::optional<nlohmann::json>&)>& merge) {
  // Held from read to write, so two saves cannot merge into the same old value and lose one
  // change. The mutex is not recursive: `merge` must not call SaveRecord.
  std::lock_guard lock(SaveLock());
  auto row = FindRow(ctx, title, rule);
  if (!row) {
    spdlog::error("[Settings] 读取 {} 失败: {}", title, row.error());
    return SaveFailure::Query;
  }
  std::optional<nlohmann::json> stored;
  if (row->has_value()) {
    nlohmann::json parsed = nlohmann::json::parse((*row)->value, nullptr, false);
    if (!parsed.is_discarded()) stored = std::move(parsed);
  }
  const std::string value = merge(stored).dump();
  const models::ConfigKey key = KeyOf(ctx, title, rule);
  // The choice depends on the row, not on `stored`: a row whose text does not decode is
  // overwritten in place rather than joined by a second one.
  Status written = row->has_value() ? store::UpdateConfigValue(ctx.db, (*row)->id, value)
                                    : store::AddConfig(ctx.db, key, GenerateRandomString(20), value);
  // This must follow the write, or a reader could keep the old row again in between. It runs
  // before the result is checked, so a failed write drops the recent rows as well.
  ForgetRecentSettings();
  if (!written) {
    spdlog::error("[Settings] 保存 {} 失败: {}", title, written.error());
    return SaveFailure::Write;
  }
  return std::nullopt;
}

}  // namespace quvix::command

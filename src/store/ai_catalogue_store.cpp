// SQL of the AI platforms and model channels.
#include "store/ai_catalogue_store.h"

namespace quvix::store {

namespace {

// Reads and writes two tables, fa_ai_pt for platforms and fa_title_bigmodel for channels, with
// SELECT rows turned into structs by PlatformOf and ChannelOf. Channel look-ups run through
// Channels, which takes the tail of the SQL and its parameters, and FirstChannel narrows that to
// one row. Hand-made channels share the table with copied ones and are told apart only by their
// number, so the statements that edit or delete them carry this condition. Its single ? has to be
// bound to kFirstHandMadeChannel at the matching position in the parameter list.
constexpr const char* kHandMade = "channel_id >= ?";

// Runs before a save writes anything. The cheap field checks come first, so a bad form costs no
// query. The platform look-up ignores status, so a platform that is not listed still passes.
Status CheckChannel(platform::DbPool& db, const models::HandMadeChannel& c) {
  if (c.modelname.empty()) return Fail("请填写模型名称");
  if (c.kind < 1 || c.kind > 3) return Fail("模型类型只能是文生、图生或图生图");
  if (c.platform <= 0) return Fail("未找到平台信息,请先同步模型1");
  auto found = FindPlatform(db, c.platform);
  if (!found) return Fail("读取平台失败: " + found.error());
  // The outer result tells whether the query worked, the inner optional whether a row exists; both
  // must be tested before the platform counts as found.
  if (!*found) return Fail("未找到平台信息,请先同步模型1");
  return Status::Ok();
}

// ChannelOf reads these columns by name, so a column added there must be added here too.
constexpr const char* kChannelColumns =
    "id, channel_id, channel_name, api_path, ptlx, lx, modelname, remark, status, params";

// The braces fill AiModelChannel by position. Swapping two neighbouring values of the same type
// would still compile and put them in the wrong members.
models::AiModelChannel ChannelOf(const platform::Row& r) {
  return {r.Int("id"), r.Int("channel_id"), r.Text("channel_name"), r.Text("api_path"), r.Int("ptlx"),
          r.Int("lx"), r.Text("modelname"), r.Text("remark"),       r.Int("status"),    r.Text("params")};
}

models::AiPlatform PlatformOf(const platform::Row& r) {
  return {r.Int("ptlx"), r.Text("ptname"), r.Text("apikey"), r.Text("apisecret"), r.Int("status")};
}

// The where text is joined into the SQL as it stands, so callers pass fixed text with ? marks and
// put values in params. It may also carry ORDER BY or LIMIT.
Result<std::vector<models::AiModelChannel>> Channels(platform::DbPool& db, const std::string& where,
                                                     const platform::Params& params) {
  auto rows = db.Query(std::string("SELECT ") + kChannelColumns + " FROM fa_title_bigmodel " + where, params);
  if (!rows) return rows.failure();
  std::vector<models::AiModelChannel> channels;
  for (const auto& row : *rows) channels.push_back(ChannelOf(row));
  return channels;
}

// No matching row is a success holding an empty optional; only a failed query is an error.
Result<std::optional<models::AiModelChannel>> FirstChannel(platform::DbPool& db, const std::string& where,
                                                           const platform::Params& params) {
  auto found = Channels(db, where + " LIMIT 1", params);
  if (!found) return found.failure();
  if (found->empty()) return std::optional<models::AiModelChannel>();
  return std::optional<models::AiModelChannel>(std::move(found->front()));
}

// The query must name its column n, as both callers do with AS n. The set folds duplicate numbers
// into one.
Result<std::set<int64_t>> Numbers(platform::DbPool& db, const char* sql) {
  auto rows = db.Query(sql);
  if (!rows) return rows.failure();
  std::set<int64_t> numbers;
  for (const auto& row : *rows) numbers.insert(row.Int("n"));
  return numbers;
}

// The columns that a new row and an edit have in common. The model name is stored as channel_name
// too, and status 1 makes the channel appear in ListedChannels. channel_id is left out, so an edit
// keeps the channel's number.
platform::Fields ChannelFields(const models::HandMadeChannel& c) {
  return {{"ptlx", c.platform},          {"lx", c.kind},       {"modelname", c.modelname},
          {"channel_name", c.modelname}, {"remark", c.remark}, {"status", int64_t{1}}};
}

}  // namespace

Result<std::set<int64_t>> LocalPlatformNumbers(platform::DbPool& db) {
  return Numbers(db, "SELECT ptlx AS n FROM fa_ai_pt WHERE ptlx > 0");
}

// Hand-made numbers are included, since nothing here filters them out.
Result<std::set<int64_t>> LocalChannelNumbers(platform::DbPool& db) {
  return Numbers(db, "SELECT channel_id AS n FROM fa_title_bigmodel WHERE id > 0");
}

Status InsertPlatform(platform::DbPool& db, const models::AiPlatform& p, int64_t now) {
  auto inserted = db.Insert("fa_ai_pt", {{"ptlx", p.number},
                                         {"ptname", p.name},
                                         {"apikey", p.apikey},
                                         {"apisecret", p.apisecret},
                                         {"status", p.status},
                                         {"update_time", now}});
  if (!inserted) return inserted.failure();
  return {};
}

Status InsertChannel(platform::DbPool& db, const models::AiModelChannel& c) {
  auto inserted = db.Insert("fa_title_bigmodel", {{"lx", c.kind},
                                                  {"ptlx", c.platform},
                                                  {"channel_id", c.channel_id},
                                                  {"api_path", c.api_path},
                                                  {"channel_name", c.channel_name},
                                                  {"status", c.status},
                                                  {"remark", c.remark},
                                                  {"modelname", c.modelname}});
  if (!inserted) return inserted.failure();
  return {};
}

Result<std::vector<models::AiPlatform>> ListedPlatforms(platform::DbPool& db) {
  auto rows = db.Query("SELECT ptlx, ptname, apikey, apisecret, status FROM fa_ai_pt WHERE status = 1 ORDER BY ptlx");
  if (!rows) return rows.failure();
  std::vector<models::AiPlatform> platforms;
  for (const auto& row : *rows) platforms.push_back(PlatformOf(row));
  return platforms;
}

// The kind is bound only when given; without one, the listed channels of every kind come back.
Result<std::vector<models::AiModelChannel>> ListedChannels(platform::DbPool& db, std::optional<int64_t> kind) {
  if (kind) return Channels(db, "WHERE status = 1 AND lx = ? ORDER BY id", {*kind});
  return Channels(db, "WHERE status = 1 ORDER BY id", {});
}

Result<std::optional<models::AiPlatform>> FindPlatform(platform::DbPool& db, int64_t number) {
  auto rows = db.Query("SELECT ptlx, ptname, apikey, apisecret, status FROM fa_ai_pt WHERE ptlx = ? LIMIT 1", {number});
  if (!rows) return rows.failure();
  if (rows->empty()) return std::optional<models::AiPlatform>();
  return std::optional<models::AiPlatform>(PlatformOf(rows->front()));
}

Result<std::optional<models::AiModelChannel>> FindChannel(platform::DbPool& db, int64_t channel_id) {
  return FirstChannel(db, "WHERE channel_id = ?", {channel_id});
}

Result<std::optional<models::AiModelChannel>> FindChannelRow(platform::DbPool& db, int64_t id) {
  return FirstChannel(db, "WHERE id = ?", {id});
}

// Without a secret, the stored one stays as it is. A number that matches no platform still returns
// success, because the affected row count is not looked at.
Status SetPlatformKeys(platform::DbPool& db, int64_t number, const std::string& sealed_key,
                       const std::optional<std::string>& sealed_secret, int64_t now) {
  platform::Fields fields{{"apikey", sealed_key}};
  if (sealed_secret) fields.emplace_back("apisecret", *sealed_secret);
  fields.emplace_back("update_time", now);
  auto updated = db.Update("fa_ai_pt", fields, "ptlx = ?", {number});
  if (!updated) return updated.failure();
  return {};
}

Result<std::vector<models::HandMadeChannel>> ListHandMadeChannels(platform::DbPool& db) {
  // The alias "b." is written just before kHandMade, which works because that text begins with the
  // column name. The LEFT JOIN keeps a channel whose platform row is gone and gives it an empty
  // platform name.
  auto rows = db.Query(
      std::string("SELECT b.id, b.channel_id, b.ptlx, b.lx, b.modelname, b.remark, COALESCE(p.ptname, '') AS ptname "
                  "FROM fa_title_bigmodel b LEFT JOIN fa_ai_pt p ON p.ptlx = b.ptlx WHERE b.") +
          kHandMade + " ORDER BY b.channel_id",
      {kFirstHandMadeChannel});
  if (!rows) return Fail(rows.error());
  std::vector<models::HandMadeChannel> channels;
  for (const auto& r : *rows)
    channels.push_back({r.Int("id"), r.Int("channel_id"), r.Int("ptlx"), r.Int("lx"), r.Text("modelname"),
                        r.Text("remark"), r.Text("ptname")});
  return channels;
}

// An id above 0 edits that row and returns the same id; otherwise a row is inserted and its new id
// returned. The hand-made condition keeps an edit from touching a catalogue channel, even when its
// row id is passed in.
Result<int64_t> SaveHandMadeChannel(platform::DbPool& db, const models::HandMadeChannel& channel) {
  if (Status checked = CheckChannel(db, channel); !checked) return Fail(checked.error());
  if (channel.id > 0) {
    auto updated = db.Update("fa_title_bigmodel", ChannelFields(channel), std::string("id = ? AND ") + kHandMade,
                             {channel.id, kFirstHandMadeChannel});
    if (!updated) return Fail("保存失败: " + updated.error());
    // Zero affected rows does not prove the row is missing, since a server may count only rows
    // whose values changed. The second query tells an unchanged save from an unknown id.
    if (updated->affected_rows == 0) {
      auto found = db.Query(std::string("SELECT id FROM fa_title_bigmodel WHERE id = ? AND ") + kHandMade,
                            {channel.id, kFirstHandMadeChannel});
      if (!found || found->empty()) return Fail("未找到自定义模型");
    }
    return channel.id;
  }
  // The next number after the last hand-made one; the unique key refuses a number taken meanwhile.
  auto last =
      db.Query(std::string("SELECT COALESCE(MAX(channel_id), ?) AS n FROM fa_title_bigmodel WHERE ") + kHandMade,
               {kFirstHandMadeChannel - 1, kFirstHandMadeChannel});
  if (!last) return Fail("保存失败: " + last.error());
  platform::Fields fields = ChannelFields(channel);
  // With no hand-made rows, COALESCE yields 999999 and the first number is 1000000; if the highest
  // is 1000004, the next is 1000005.
  fields.emplace_back("channel_id", last->front().Int("n") + 1);
  auto inserted = db.Insert("fa_title_bigmodel", fields);
  if (!inserted) return Fail("保存失败: " + inserted.error());
  return static_cast<int64_t>(inserted->insert_id);
}

// A catalogue channel's id matches nothing here and gets the same not-found error as an id that
// does not exist.
Status DeleteHandMadeChannel(platform::DbPool& db, int64_t id) {
  auto deleted =
      db.Exec(std::string("DELETE FROM fa_title_bigmodel WHERE id = ? AND ") + kHandMade, {id, kFirstHandMadeChannel});
  if (!deleted) return Fail("删除失败: " + deleted.error());
  if (deleted->affected_rows == 0) return Fail("未找到自定义模型");
  return Status::Ok();
}

}  // namespace quvix::store

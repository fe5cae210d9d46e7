// SQL of the hand-made model channels.
#include "store/ai_catalogue_store.h"

namespace quvix::store {

namespace {

constexpr const char* kHandMade = "channel_id >= ?";

Status CheckChannel(platform::DbPool& db, const HandMadeChannel& c) {
  if (c.modelname.empty()) return Fail("请填写模型名称");
  if (c.lx < 1 || c.lx > 3) return Fail("模型类型只能是文生、图生或图生图");
  auto platform = db.Query("SELECT ptlx FROM fa_ai_pt WHERE ptlx = ? AND ptlx > 0", {c.ptlx});
  if (!platform) return Fail("读取平台失败: " + platform.error());
  if (platform->empty()) return Fail("未找到平台信息,请先同步模型1");
  return Status::Ok();
}

platform::Fields ChannelFields(const HandMadeChannel& c) {
  return {{"ptlx", c.ptlx},
          {"lx", c.lx},
          {"modelname", c.modelname},
          {"channel_name", c.modelname},
          {"remark", c.remark},
          {"status", int64_t{1}}};
}

}  // namespace

Result<std::vector<HandMadeChannel>> ListHandMadeChannels(platform::DbPool& db) {
  auto rows = db.Query(std::string("SELECT b.id, b.channel_id, b.ptlx, b.lx, b.modelname, b.remark, COALESCE(p.ptname, '') AS ptname "
                                   "FROM fa_title_bigmodel b LEFT JOIN fa_ai_pt p ON p.ptlx = b.ptlx WHERE b.") +
                           kHandMade + " ORDER BY b.channel_id",
                       {kFirstHandMadeChannel});
  if (!rows) return Fail(rows.error());
  std::vector<HandMadeChannel> channels;
  for (const auto& r : *rows)
    channels.push_back({r.Int("id"), r.Int("channel_id"), r.Int("ptlx"), r.Int("lx"), r.Text("modelname"), r.Text("remark"),
                        r.Text("ptname")});
  return channels;
}

Result<int64_t> SaveHandMadeChannel(platform::DbPool& db, const HandMadeChannel& channel) {
  if (Status checked = CheckChannel(db, channel); !checked) return Fail(checked.error());
  if (channel.id > 0) {
    auto updated = db.Update("fa_title_bigmodel", ChannelFields(channel), std::string("id = ? AND ") + kHandMade,
                             {channel.id, kFirstHandMadeChannel});
    if (!updated) return Fail("保存失败: " + updated.error());
    if (updated->affected_rows == 0) {
      auto found = db.Query(std::string("SELECT id FROM fa_title_bigmodel WHERE id = ? AND ") + kHandMade, {channel.id, kFirstHandMadeChannel});
      if (!found || found->empty()) return Fail("未找到自定义模型");
    }
    return channel.id;
  }
  // The next number after the last hand-made one; the unique key refuses a number taken meanwhile.
  auto last = db.Query(std::string("SELECT COALESCE(MAX(channel_id), ?) AS n FROM fa_title_bigmodel WHERE ") + kHandMade,
                       {kFirstHandMadeChannel - 1, kFirstHandMadeChannel});
  if (!last) return Fail("保存失败: " + last.error());
  platform::Fields fields = ChannelFields(channel);
  fields.emplace_back("channel_id", last->front().Int("n") + 1);
  auto inserted = db.Insert("fa_title_bigmodel", fields);
  if (!inserted) return Fail("保存失败: " + inserted.error());
  return static_cast<int64_t>(inserted->insert_id);
}

Status DeleteHandMadeChannel(platform::DbPool& db, int64_t id) {
  auto deleted = db.Exec(std::string("DELETE FROM fa_title_bigmodel WHERE id = ? AND ") + kHandMade, {id, kFirstHandMadeChannel});
  if (!deleted) return Fail("删除失败: " + deleted.error());
  if (deleted->affected_rows == 0) return Fail("未找到自定义模型");
  return Status::Ok();
}

}  // namespace quvix::store

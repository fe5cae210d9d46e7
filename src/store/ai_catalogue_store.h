#pragma once
// Model channels the seller adds by hand, for a model newer than the catalogue. They live beside
// the catalogue's channels (so every screen and worker sees them) with numbers of their own,
// which a catalogue copy never reaches, so a copy keeps them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// Hand-made channels are numbered from here on; catalogue numbers stay below.
inline constexpr int64_t kFirstHandMadeChannel = 1000000;

struct HandMadeChannel {
  int64_t id = 0;  // local row id; 0 for a new one
  int64_t channel_id = 0;
  int64_t ptlx = 0;
  int64_t lx = 0;
  std::string modelname;
  std::string remark;
  std::string ptname;  // read only
};

Result<std::vector<HandMadeChannel>> ListHandMadeChannels(platform::DbPool& db);
// A new channel (id 0) or the changed one; an error names what is wrong, in Chinese.
Result<int64_t> SaveHandMadeChannel(platform::DbPool& db, const HandMadeChannel& channel);
Status DeleteHandMadeChannel(platform::DbPool& db, int64_t id);

}  // namespace quvix::store

#pragma once
// The quote's settings and option records: the quote pull writes them into fa_quote, the listing
// steps read them back. Listed once here for both.
#include "models/record_shape.h"

namespace quvix::models {

// Which pull fills a key of the record Temu and Shein share.
inline constexpr int kTemuPull = 1;
inline constexpr int kSheinPull = 2;

extern const RecordSpec kMbcontent;       // Temu and Shein
extern const RecordSpec kMbcontentSmtqt;  // AliExpress Choice
extern const RecordSpec kMbcontentTk;     // TikTok local site
extern const RecordSpec kMbcontentTkqt;   // TikTok full-managed
extern const RecordSpec kMbcontentMkdqq;  // Mercado
extern const RecordSpec kMbcontentXpqq;   // Shopee
extern const RecordSpec kMbcontentOzdqt;  // Ozon

extern const RecordSpec kOptionvalueAll;    // TikTok local site
extern const RecordSpec kOptionvalueAllV9;  // TikTok full-managed
extern const RecordSpec kOptionV12Xpqq;     // Shopee

}  // namespace quvix::models

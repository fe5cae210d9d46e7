#pragma once
// The JSON payloads of the six task types. Encoding writes the keys in the fixed order below;
// decoding takes missing or null keys as empty or 0 and fails on malformed JSON or a key of the
// wrong kind.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quvix::models {

// One photo to upload (upload_image).
struct UploadImgPayload {
  int64_t id = 0;  // fa_imagetask row
  int64_t shop_id = 0;
  int64_t group_id = 0;  // fa_imagegroup row
  std::string quote_id;
  std::string parent_path;
  std::string source_name;
  std::string image_name;
  int group_index = 0;  // position of the group in its batch, from 0
  std::string guid;     // the upload token stored in IMG_UPLOAD_UUID_HASH:
  // "20261215": the day the batch's tokens and group counters are keyed by, so a batch still
  // running after midnight finds them; empty in tasks queued before it was carried.
  std::string batch_date;
};

// One product to publish (public_product); parent_path and image_name are sent empty.
struct PublicProductPayload {
  int64_t id = 0;  // fa_producttask row
  int64_t shop_id = 0;
  int64_t group_id = 0;
  std::string quote_id;
  std::string parent_path;
  std::string image_name;
};

// Steps of the draft-box pipeline (PublicProductBoxPayload::msgtype).
inline constexpr std::string_view kStepPullOnePageList = "pullonepagelist";
inline constexpr std::string_view kStepPullGoodsInfoDraft = "pullgoodsinfo_draft";
inline constexpr std::string_view kStepApplyMobanDraft = "applymoban_draft";
inline constexpr std::string_view kStepPublicDraft = "publicdraft";

// One step of the draft-box pipeline (public_product_draft).
struct PublicProductBoxPayload {
  std::string msgtype;
  int64_t shop_id = 0;
  std::string goods_id;   // the ERP goods id
  int64_t goods_bid = 0;  // fa_productbox row
  int shop_type = 0;
  int pageno = 0;     // page to pull, from 1
  int totalpage = 0;  // number of pages
};

inline constexpr std::string_view kTitleFromText = "txt_title";
inline constexpr std::string_view kTitleFromImage = "image_title";

// One AI title order (create_title).
struct TxtTitlePayload {
  std::string msgtype;  // kTitleFromText or kTitleFromImage
  int64_t id = 0;       // fa_title_order row
};

inline constexpr std::string_view kImageCreate = "image_create";

// One AI image order (create_image); image_id and image_url are sent empty.
struct AiImagePayload {
  std::string msgtype{kImageCreate};
  std::string image_id;
  std::string image_url;
  int64_t id = 0;  // fa_image_ai_order row
};

inline constexpr std::string_view kCheckImage = "check_image";

// One album picture to check (del_image).
struct DelImagePayload {
  std::string image_id;
  std::string image_url;
  std::string cmdtype{kCheckImage};
};

// Fails only on text that is not valid UTF-8.
Result<std::string> EncodePayload(const UploadImgPayload& p);
Result<std::string> EncodePayload(const PublicProductPayload& p);
Result<std::string> EncodePayload(const PublicProductBoxPayload& p);
Result<std::string> EncodePayload(const TxtTitlePayload& p);
Result<std::string> EncodePayload(const AiImagePayload& p);
Result<std::string> EncodePayload(const DelImagePayload& p);

Result<UploadImgPayload> DecodeUploadImgPayload(std::string_view json);
Result<PublicProductPayload> DecodePublicProductPayload(std::string_view json);
Result<PublicProductBoxPayload> DecodePublicProductBoxPayload(std::string_view json);
Result<TxtTitlePayload> DecodeTxtTitlePayload(std::string_view json);
Result<AiImagePayload> DecodeAiImagePayload(std::string_view json);
Result<DelImagePayload> DecodeDelImagePayload(std::string_view json);

}  // namespace quvix::models

// Builds upload_image payloads; each gets a fresh upload token (see upload_payloads.h).
#include "tools/upload_payloads.h"

#include "command/settings_store.h"

namespace quvix::tools {

namespace {
// Turns photo records into upload payloads by positional initialisation, so the order of the
// values must follow the payload's own fields. A batch photo arrives with its token already drawn,
// while a re-publish draws one as the payload is built.
constexpr size_t kTokenLength = 16;
}

std::string NewUploadToken() { return command::GenerateRandomString(kTokenLength); }

std::vector<std::string> NewUploadTokens(size_t count) { return command::GenerateRandomStrings(count, kTokenLength); }

models::UploadImgPayload NewBatchUpload(const NewPhoto& photo, std::string batch_date) {
  return {photo.image_id,    photo.shop_id,    photo.group_id,    photo.quote_id, photo.model_folder,
          photo.source_name, photo.image_name, photo.group_index, photo.token,    std::move(batch_date)};
}

// The token is drawn inside, so a caller learns it only from the returned payload.
models::UploadImgPayload RepublishUpload(const models::ImageTask& image, int64_t group_id, int position,
                                         std::string batch_date) {
  return {image.id,          image.shop_id,
          group_id,          image.quote_id,
          image.parent_path, image.xinghaostr + "/" + image.localpath,
          image.image_name,  position,
          NewUploadToken(),  std::move(batch_date)};
}

}  // namespace quvix::tools

#pragma once
// The photo rows of a local-upload batch (fa_imagetask) as the upload, listing and album clean-up
// workers read and move them.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "models/local_upload.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// The row; nothing when it is gone.
Result<std::optional<models::ImageTask>> FindPhoto(platform::DbPool& db, int64_t photo_id);
// The group's photos by ascending id.
Result<std::vector<models::ImageTask>> PhotosOfGroup(platform::DbPool& db, int64_t group_id);
// The group's photos in their listing order (paixu, then id).
Result<std::vector<models::ImageTask>> PhotosForListing(platform::DbPool& db, int64_t shop_id,
                                                        const std::string& quote_id, int64_t group_id);
// Uploaded: the host's address and the picture's "width|height".
struct UploadedPhoto {
  int64_t photo_id = 0;
  std::string image_url;
  std::string size;
};
// All of them in one statement a few at a time (kPhotosPerStatement); a photo named twice keeps its
// first address.
Status MarkPhotosUploaded(platform::DbPool& db, std::span<const UploadedPhoto> photos);
// Refused for good or out of retries; its product stays waiting.
Status MarkPhotoFailed(platform::DbPool& db, int64_t photo_id);
// A photo row beside how many photos its group (of this shop and quote) was written with, 0 when
// the group is gone: the upload worker needs both for every photo, so they come in one query. Only
// the columns the upload reads come back (ids, where the file is, status and valid); the photo's
// other fields stay empty, since every photo of a batch pays for each column read.
struct PhotoInGroup {
  models::ImageTask photo;
  int64_t group_total = 0;
};
// A photo as its upload task names it: the row and the group (of this shop and quote) it is in.
struct PhotoOfGroup {
  int64_t photo_id = 0;
  int64_t shop_id = 0;
  std::string quote_id;
  int64_t group_id = 0;
};
// Each one's row, in order (nothing where the row is gone), in one query a few at a time.
Result<std::vector<std::optional<PhotoInGroup>>> FindPhotosInGroups(platform::DbPool& db,
                                                                    std::span<const PhotoOfGroup> photos);
// Statements name at most this many photos.
inline constexpr size_t kPhotosPerStatement = 4;
// The first uploaded photo at this address; nothing when none is.
Result<std::optional<models::ImageTask>> UploadedPhotoAt(platform::DbPool& db, const std::string& image_url);
// The other photo rows of the same model and file name, in any batch folder however spelled, that
// still need their file: not uploaded, or their product not published.
Result<std::vector<models::ImageTask>> OtherPhotosStillNeedingFile(platform::DbPool& db,
                                                                   const models::ImageTask& photo);
// The addresses a listing not yet published may still name (its product waiting, queued, being
// sent or of unknown outcome, either mode).
Result<std::set<std::string>> AddressesStillNeeded(platform::DbPool& db, const std::vector<std::string>& addresses);

}  // namespace quvix::store

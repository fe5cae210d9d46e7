#pragma once
// The two ways an upload_image task is made: for a new batch and for a re-publish from the failed
// list. Side by side so their shapes stay alike; the worker rebuilds the photo's path from its row
// either way, the payload's path fields serve the progress lines and the re-planning.
#include <cstdint>
#include <string>
#include <vector>

#include "models/local_upload.h"
#include "models/payloads.h"

namespace quvix::tools {

// A photo of a batch just read: the intake knows the model's folder and the file as found on disk,
// and the batch's position decides when its group starts.
struct NewPhoto {
  int64_t image_id = 0;
  int64_t shop_id = 0;
  int64_t group_id = 0;
  std::string quote_id;
  std::string model_folder;  // batch folder / model number
  std::string source_name;   // file name in the model folder
  std::string image_name;    // name given to the upload
  int group_index = 0;
  std::string token;  // from NewUploadToken, written before the task is queued
};
// The random token a queued upload must match to run.
std::string NewUploadToken();
// `count` of them, drawn together.
std::vector<std::string> NewUploadTokens(size_t count);
models::UploadImgPayload NewBatchUpload(const NewPhoto& photo, std::string batch_date);

// A photo sent again: only its stored row is left, so the path is the stored batch folder and the
// file named under its model; the re-publish is a batch of its own, so it gets today's date.
models::UploadImgPayload RepublishUpload(const models::ImageTask& image, int64_t group_id, int position,
                                         std::string batch_date);

}  // namespace quvix::tools

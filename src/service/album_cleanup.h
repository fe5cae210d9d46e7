#pragma once
// The album clean-up: up to ten listed pictures per pass are deleted through the ERP, then their
// records and, when the photo's shop asks for it, the local files are tidied.
#include <cstdint>
#include <string>
#include <vector>

#include "command/context.h"
#include "models/local_upload.h"
#include "tools/album_erp.h"

namespace quvix::service {

inline constexpr int64_t kDeletesPerPass = 10;

// One pass of clearimagelogicService for the active shop (0: nothing to do).
void ClearImagePass(const command::Context& ctx, int64_t active_shop_id);

// A listed album picture with the photo it stands for.
struct ListedPicture {
  std::string id;
  models::ImageTask image;
};

// Sends the pictures to delPic with the cookie of their account and settles the list by the
// answer: deleted pictures are tidied, "try later" and lost answers go back to the head in their
// order, a refusal or an unreadable answer drops the listing so the album check looks again.
void doDelImages(const command::Context& ctx, const std::vector<ListedPicture>& pictures, const std::string& cookie);

}  // namespace quvix::service

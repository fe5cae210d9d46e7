#pragma once
// Uploading a photo into the ERP's album: a signed slot from the ERP, the file PUT to the album
// storage, and the ERP told about the new picture. These calls send no browser agent.
#include <cstdint>
#include <string>
#include <string_view>

#include "command/app_settings.h"
#include "platform/result.h"
#include "tools/host_failure.h"

namespace quvix::tools {

struct SignResponse {
  int64_t code = 0;
  std::string msg;
  std::string sign;
  std::string fileId;
};

// POST /cos/getSign.json for the file; the reply body as received.
Result<std::string> getImageSign(const command::AppSettings& settings, const std::string& cookie,
                                 std::string_view quote_id, const std::string& file_path);
Result<SignResponse> DecodeSignResponse(std::string_view body);

// OPTIONS then PUT of the photo's bytes to the album storage at fileId, authorised by sign.
HostStatus uplodImage(const command::AppSettings& settings, const std::string& file_id, const std::string& sign,
                      std::string photo);

// POST /cos/cosDxmCallBack.json: succeeds when the ERP answers code 0; another code is a refusal.
HostStatus verifyimage(const command::AppSettings& settings, const std::string& cookie, const std::string& file_id,
                       const std::string& file_name, uintmax_t file_size);

}  // namespace quvix::tools

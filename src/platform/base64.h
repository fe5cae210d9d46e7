#pragma once
// Standard Base64 (with padding) for pictures sent to and received from AI services.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quvix::platform {

std::string Base64Encode(std::string_view bytes);
// Line breaks and blanks inside the text are skipped; anything else outside the alphabet fails.
Result<std::string> Base64Decode(std::string_view text);

}  // namespace quvix::platform

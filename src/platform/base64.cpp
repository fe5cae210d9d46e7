// Base64 over libsodium, which the credential box already links.
#include "platform/base64.h"

#include <cstdlib>

#include <sodium.h>

namespace quvix::platform {

// Wraps libsodium's Base64 routines in std::string, sizing each buffer first and trimming it
// afterwards.
std::string Base64Encode(std::string_view bytes) {
  if (sodium_init() < 0) std::abort();
  // The macro counts the terminating NUL too: 3 bytes need 4 + 1 = 5.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  if (sodium_init() < 0) std::abort();
  // An upper bound: 8 characters reserve 9 bytes, and at most 6 come out.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder may stop early and still succeed, hence the comparison with
  // the text's end.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n\t",
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return Fail("Base64 内容无效");
  out.resize(length);
  return out;
}

}  // namespace quvix::platform

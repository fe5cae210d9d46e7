#pragma once
// Credentials at rest: authenticated encryption (XChaCha20-Poly1305) under a per-user key file.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quvix::platform {

class SecretBox {
 public:
  // Reads the key file, creating it (mode 0600, folder 0700) with a fresh random key on first use.
  static Result<SecretBox> FromKeyFile(const std::filesystem::path& key_file);
  // $QUVIX_KEY_FILE, else $XDG_CONFIG_HOME/quvix/secret.key, else ~/.config/quvix/secret.key.
  static std::filesystem::path DefaultKeyFile();

  // "qv1:" + base64(nonce | ciphertext). An empty secret stays empty: "no secret" needs no key.
  std::string Seal(std::string_view plain) const;
  // Refuses a tampered text or one sealed under another key; never returns garbage.
  Result<std::string> Open(std::string_view sealed) const;
  static bool LooksSealed(std::string_view text);

 private:
  static constexpr size_t kKeyBytes = 32;
  explicit SecretBox(const std::array<unsigned char, kKeyBytes>& key) : key_(key) {}
  std::array<unsigned char, kKeyBytes> key_{};
};

}  // namespace quvix::platform

namespace quvix::platform {
// 32 random bytes as 64 hex digits, from the system's secure generator.
std::string RandomToken();
// Compares without leaking where two texts differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);
}  // namespace quvix::platform

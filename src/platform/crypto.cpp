// Credentials at rest: authenticated encryption (XChaCha20-Poly1305) under a per-user key file.
#include "platform/crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sodium.h>

namespace quvix::platform {

namespace {

// Seals secrets into printable text and opens them again with a key held in a file. FromKeyFile
// creates or reads that key and hands it to a SecretBox, which then works from memory. Seal and
// Open share one layout (prefix, then Base64 of nonce, ciphertext and tag), so a change to one
// needs the same change in the other. The random token and the comparison at the end use no key.
constexpr std::string_view kPrefix = "qv1:";
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kBase64 = sodium_base64_VARIANT_ORIGINAL;

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Status WriteNewKey(const std::filesystem::path& file, const unsigned char* key, size_t size) {
  std::error_code ec;
  // A folder we make holds only the key: private. One that exists is the user's own business.
  const bool created = std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return Fail("无法创建密钥目录: " + ec.message());
  if (created) ::chmod(file.parent_path().c_str(), 0700);
  // O_EXCL: two processes starting together must not both write a key.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return Fail(std::string("无法创建密钥文件: ") + std::strerror(errno));
  // A short write counts as failure, and fsync puts the key on disk before anything is sealed with
  // it; sealed data is unreadable once its key is lost.
  bool written = ::write(fd, key, size) == static_cast<ssize_t>(size) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    // A partial file left behind would fail ReadKey's size test at every later start.
    std::filesystem::remove(file, ec);
    return Fail("无法写入密钥文件");
  }
  return {};
}

// The key opens every stored cookie and storage key: one that others could read or swap in is
// refused rather than trusted. Checked on the open file, so it cannot change in between.
Status ReadKey(const std::filesystem::path& file, unsigned char* key, size_t size) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("无法读取密钥文件: " + file.string() + ": " + std::strerror(errno));
  struct stat st {};
  Status outcome;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    outcome = Fail("密钥文件不是普通文件: " + file.string());
  } else if (st.st_uid != ::geteuid()) {
    outcome = Fail("密钥文件不属于当前用户: " + file.string());
  } else if ((st.st_mode & 07777) != 0600) {
    // The mask includes the setuid, setgid and sticky bits, and the match is exact: 0400 is
    // refused just like 0644.
    outcome = Fail("密钥文件权限必须为 0600: " + file.string());
  } else if (st.st_size != static_cast<off_t>(size) || ::read(fd, key, size) != static_cast<ssize_t>(size)) {
    outcome = Fail("密钥文件已损坏: " + file.string());
  }
  ::close(fd);
  // A short read may have left part of a key in the caller's buffer.
  if (!outcome) sodium_memzero(key, size);
  return outcome;
}

}  // namespace

std::filesystem::path SecretBox::DefaultKeyFile() {
  // A variable that is set but empty counts as unset, here and for XDG_CONFIG_HOME.
  if (const char* explicit_file = std::getenv("QUVIX_KEY_FILE"); explicit_file && *explicit_file) return explicit_file;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "quvix" / "secret.key";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".config" / "quvix" / "secret.key";
}

Result<SecretBox> SecretBox::FromKeyFile(const std::filesystem::path& key_file) {
  if (sodium_init() < 0) return Fail("libsodium 初始化失败");
  std::array<unsigned char, kKeyBytes> key{};
  std::error_code ec;
  if (!std::filesystem::exists(key_file, ec)) {
    crypto_aead_xchacha20poly1305_ietf_keygen(key.data());
    Status written = WriteNewKey(key_file, key.data(), key.size());
    if (written) return SecretBox(key);
    // If the file still does not exist, creation really failed and that error is reported.
    if (!std::filesystem::exists(key_file, ec)) return written.failure();
    // Another process created it first: use theirs.
  }
  if (Status read = ReadKey(key_file, key.data(), key.size()); !read) return read.failure();
  return SecretBox(key);
}

bool SecretBox::LooksSealed(std::string_view text) { return text.starts_with(kPrefix); }

std::string SecretBox::Seal(std::string_view plain) const {
  if (plain.empty()) return {};
  // For a 10-byte secret: 24 nonce + 10 + 16 tag = 50 bytes, which become 68 Base64 characters and
  // 72 with the prefix.
  std::vector<unsigned char> box(kNonceBytes + plain.size() + kTagBytes);
  // A fresh nonce for each call: the same secret sealed twice gives different texts, so sealed
  // texts cannot be compared to see whether the secrets match.
  randombytes_buf(box.data(), kNonceBytes);
  unsigned long long cipher_len = 0;
  // The prefix is authenticated along with the secret, so Open has to pass the same bytes or the
  // tag check fails.
  crypto_aead_xchacha20poly1305_ietf_encrypt(box.data() + kNonceBytes, &cipher_len, Bytes(plain), plain.size(),
                                             Bytes(kPrefix), kPrefix.size(), nullptr, box.data(), key_.data());
  std::string encoded(sodium_base64_ENCODED_LEN(box.size(), kBase64), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), box.data(), box.size(), kBase64);
  encoded.resize(std::char_traits<char>::length(encoded.c_str()));
  return std::string(kPrefix) + encoded;
}

Result<std::string> SecretBox::Open(std::string_view sealed) const {
  if (sealed.empty()) return std::string();
  if (!LooksSealed(sealed)) return Fail("密文格式错误");
  std::string_view encoded = sealed.substr(kPrefix.size());
  // Decoding never yields more bytes than there are characters.
  std::vector<unsigned char> box(encoded.size());
  size_t box_len = 0;
  // Without an ignore list or end pointer, blanks and trailing characters fail here. The length
  // test also keeps the subtraction below from wrapping around.
  if (sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr, &box_len, nullptr, kBase64) !=
          0 ||
      box_len < kNonceBytes + kTagBytes)
    return Fail("密文格式错误");
  std::string plain(box_len - kNonceBytes - kTagBytes, '\0');
  unsigned long long plain_len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plain_len, nullptr,
                                                 box.data() + kNonceBytes, box_len - kNonceBytes, Bytes(kPrefix),
                                                 kPrefix.size(), box.data(), key_.data()) != 0)
    return Fail("密文无法解密：数据被改动或密钥不匹配");
  plain.resize(plain_len);
  return plain;
}

}  // namespace quvix::platform

namespace quvix::platform {

std::string RandomToken() {
  if (sodium_init() < 0) std::abort();  // no secure randomness: nothing safe to hand out
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // Two digits per byte and the NUL: 65 characters.
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  // Texts of different length return at once; the constant-time part covers equal lengths. Empty
  // views skip it because their data pointer may be null.
  return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace quvix::platform

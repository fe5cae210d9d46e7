// Writing ZIP archives over libzip.
#include "platform/zipfile.h"

#include <zip.h>

namespace quvix::platform {

// Writes a one-entry archive through libzip and turns each failure into a Status carrying libzip's
// own text. Errors from zip_open come as a bare code, which ZipErrorText translates; later ones
// are read from the archive handle.
std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Status WriteSingleEntryZip(const std::filesystem::path& path, std::string_view entry_name, std::string_view content) {
  int code = 0;
  zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) return Fail("创建压缩文件失败: " + ZipErrorText(code));
  // The buffer is read at zip_close, so the content must outlive it (it does: closed below).
  zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
  if (!source) {
    // Copied before zip_discard, because the text belongs to the archive and goes away with it.
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    return Fail("写入压缩文件失败: " + text);
  }
  zip_int64_t index =
      zip_file_add(archive, std::string(entry_name).c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    std::string text = zip_strerror(archive);
    // The archive owns the source only once zip_file_add succeeds, so this is the one failure path
    // that frees it separately.
    zip_source_free(source);
    zip_discard(archive);
    return Fail("写入压缩文件失败: " + text);
  }
  if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0) {
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    return Fail("写入压缩文件失败: " + text);
  }
  if (zip_close(archive) != 0) {
    std::string text = zip_strerror(archive);
    // A failed zip_close leaves the handle open, so it still has to be discarded.
    zip_discard(archive);
    return Fail("写入压缩文件失败: " + text);
  }
  return Status::Ok();
}

}  // namespace quvix::platform

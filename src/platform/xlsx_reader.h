#pragma once
// Reads the first worksheet of an .xlsx workbook as rows of text cells. The workbook comes from
// the seller's disk and may be broken or hostile, so everything read is bounded.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

struct zip;

namespace quvix::platform {

// Row i is sheet row i + 1; rows absent from the file read as empty. Cells are placed by their
// reference ("C5" is column 3), gaps read as "", and empty cells at the end of a row are dropped.
// Shared and inline strings read as written, numbers as their stored text, booleans as TRUE/FALSE.
using SheetRows = std::vector<std::vector<std::string>>;

// Bounds on what one workbook may make us hold. A part's XML can only hold less text than its own
// size, so the part bound also bounds the shared strings' total length.
struct XlsxLimits {
  uint64_t part_bytes = 32ull << 20;  // one part, uncompressed
  size_t xml_elements = 2'000'000;    // per part: the parsed tree costs about 64 bytes each
  size_t rows = 100'000;
  int columns = 26;  // A–Z: the widest sheet layout reads up to column I; cells past Z are not read
  size_t shared_strings = 500'000;
};

class XlsxReader {
 public:
  // Fails when the file cannot be opened as a ZIP archive.
  static Result<XlsxReader> Open(const std::filesystem::path& path, XlsxLimits limits = {});
  // The same from the file's bytes in memory.
  static Result<XlsxReader> FromBytes(std::string bytes, XlsxLimits limits = {});

  // Fails when the workbook's parts are missing, malformed or past the limits.
  Result<SheetRows> ReadFirstSheet() const;

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  XlsxReader(zip* archive, std::shared_ptr<const std::string> bytes, XlsxLimits limits)
      : bytes_(std::move(bytes)), archive_(archive), limits_(limits) {}
  Result<std::string> ReadEntry(const std::string& name) const;
  Result<std::string> FirstSheetPath() const;
  Result<std::vector<std::string>> SharedStrings() const;

  std::shared_ptr<const std::string> bytes_;  // the archive's bytes when opened from memory
  std::unique_ptr<zip, Closer> archive_;
  XlsxLimits limits_;
};

// The two large parts' parsers, apart from the archive (so they can be exercised on their own).
Result<std::vector<std::string>> ParseSharedStrings(std::string_view xml, const XlsxLimits& limits = {});
Result<SheetRows> ParseSheet(std::string_view xml, const std::vector<std::string>& shared,
                             const XlsxLimits& limits = {});

// Column number from a cell reference: "A1" → 0, "AB12" → 27; -1 when it has no letters.
int ColumnIndex(std::string_view reference);

}  // namespace quvix::platform

#pragma once
// Reads the first worksheet of an .xlsx workbook as rows of text cells.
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

class XlsxReader {
 public:
  // Fails when the file cannot be opened as a ZIP archive.
  static Result<XlsxReader> Open(const std::filesystem::path& path);

  // Fails when the workbook's parts are missing or malformed.
  Result<SheetRows> ReadFirstSheet() const;

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  explicit XlsxReader(zip* archive) : archive_(archive) {}
  Result<std::string> ReadEntry(const std::string& name) const;
  Result<std::string> FirstSheetPath() const;
  Result<std::vector<std::string>> SharedStrings() const;

  std::unique_ptr<zip, Closer> archive_;
};

// Column number from a cell reference: "A1" → 0, "AB12" → 27; -1 when it has no letters.
int ColumnIndex(std::string_view reference);

}  // namespace quvix::platform

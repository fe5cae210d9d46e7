#pragma once
// Writes an .xlsx workbook of one sheet, "Sheet1", holding rows of text cells.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

struct lxw_workbook;
struct lxw_worksheet;

namespace quvix::platform {

class XlsxWriter {
 public:
  // Nothing touches the disk before Save.
  explicit XlsxWriter(const std::filesystem::path& path);
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  // Appends a row below the last one; empty texts leave their cell blank.
  void AddRow(const std::vector<std::string>& cells);
  // Writes the file; call once. Fails with the library's reason (folder missing, no space…).
  Status Save();

 private:
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  unsigned row_ = 0;
  bool failed_ = false;  // an earlier write went wrong: Save reports it
  std::string error_;
};

// One call for a whole sheet.
Status WriteXlsx(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& rows);

}  // namespace quvix::platform

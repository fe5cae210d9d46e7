// Writes an .xlsx workbook of one sheet, "Sheet1", holding rows of text cells.
#include "platform/xlsx_writer.h"

#include <xlsxwriter.h>

namespace quvix::platform {

// Collects rows through libxlsxwriter and produces the file at Save. The first failure, whether in
// the constructor or in AddRow, sets failed_ and error_. Later rows are then ignored and Save
// returns that stored reason, so a caller can add every row and check only the final Status.
XlsxWriter::XlsxWriter(const std::filesystem::path& path) {
  workbook_ = workbook_new(path.c_str());
  if (workbook_) sheet_ = workbook_add_worksheet(workbook_, "Sheet1");
  if (!sheet_) {
    failed_ = true;
    error_ = "cannot create workbook";
  }
}

XlsxWriter::~XlsxWriter() {
  if (workbook_) lxw_workbook_free(workbook_);  // never saved: drop without writing
}

void XlsxWriter::AddRow(const std::vector<std::string>& cells) {
  if (failed_) return;
  for (size_t col = 0; col < cells.size(); ++col) {
    if (cells[col].empty()) continue;
    const lxw_error written =
        worksheet_write_string(sheet_, row_, static_cast<lxw_col_t>(col), cells[col].c_str(), nullptr);
    if (written != LXW_NO_ERROR) {
      failed_ = true;
      error_ = lxw_strerror(written);
      return;
    }
  }
  // Reached only when the whole row went in. An empty cells vector also gets here, so it leaves a
  // blank row in the sheet.
  ++row_;
}

Status XlsxWriter::Save() {
  if (!workbook_) return Fail(error_);
  lxw_workbook* workbook = workbook_;
  // Clearing the member first keeps the destructor from freeing the same workbook again.
  workbook_ = nullptr;  // workbook_close frees it whatever the outcome
  if (failed_) {
    lxw_workbook_free(workbook);
    return Fail(error_);
  }
  const lxw_error closed = workbook_close(workbook);
  if (closed != LXW_NO_ERROR) return Fail(lxw_strerror(closed));
  return {};
}

Status WriteXlsx(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& rows) {
  XlsxWriter writer(path);
  for (const auto& row : rows) writer.AddRow(row);
  return writer.Save();
}

}  // namespace quvix::platform

#include "platform/xlsx_reader.h"

#include <zip.h>

#include <charconv>
#include <pugixml.hpp>

namespace quvix::platform {

namespace {

constexpr std::string_view kWorkbookDefault = "xl/workbook.xml";
constexpr std::string_view kOfficeDocument = "/officeDocument";
constexpr std::string_view kSharedStrings = "/sharedStrings";

Result<pugi::xml_document> ParseXml(const std::string& text, const std::string& name) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
  if (!parsed) return Fail(name + ": " + parsed.description());
  return doc;
}

// Relationship targets are relative to the part's folder unless they start with "/".
std::string ResolveTarget(std::string_view base_folder, std::string_view target) {
  if (target.starts_with('/')) return std::string(target.substr(1));
  return std::string(base_folder) + std::string(target);
}

std::string FolderOf(std::string_view part) {
  const size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// "xl/workbook.xml" → "xl/_rels/workbook.xml.rels"
std::string RelsOf(std::string_view part) {
  const size_t slash = part.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return FolderOf(part) + "_rels/" + std::string(file) + ".rels";
}

// Text of a string item: plain <t>, or the <t> of every rich-text run.
std::string ItemText(const pugi::xml_node& item) {
  std::string text;
  for (const pugi::xml_node& node : item.children()) {
    const std::string_view name = node.name();
    if (name == "t")
      text += node.text().get();
    else if (name == "r")
      text += node.child("t").text().get();
  }
  return text;
}

Result<std::string> CellText(const pugi::xml_node& cell, const std::vector<std::string>& shared) {
  const std::string_view type = cell.attribute("t").value();
  const std::string value = cell.child("v").text().get();
  if (type == "s") {
    size_t index = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
    if (ec != std::errc() || end != value.data() + value.size() || index >= shared.size())
      return Fail("shared string index out of range: " + value);
    return shared[index];
  }
  if (type == "inlineStr") return ItemText(cell.child("is"));
  if (type == "b") return std::string(value == "1" ? "TRUE" : "FALSE");
  return value;
}

Result<std::vector<std::string>> ReadRow(const pugi::xml_node& row, const std::vector<std::string>& shared) {
  std::vector<std::string> cells;
  for (const pugi::xml_node& cell : row.children("c")) {
    const char* reference = cell.attribute("r").value();
    const int column = *reference ? ColumnIndex(reference) : static_cast<int>(cells.size());
    if (column < 0) return Fail(std::string("bad cell reference: ") + reference);
    auto text = CellText(cell, shared);
    if (!text) return Error{text.error()};
    if (static_cast<size_t>(column) >= cells.size()) cells.resize(column + 1);
    cells[column] = std::move(text).value();
  }
  while (!cells.empty() && cells.back().empty()) cells.pop_back();
  return cells;
}

}  // namespace

void XlsxReader::Closer::operator()(zip* archive) const { zip_discard(archive); }

int ColumnIndex(std::string_view reference) {
  int column = 0;
  size_t letters = 0;
  for (char c : reference) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + (c - 'A' + 1);
    if (++letters > 3) return -1;  // beyond XFD
  }
  return letters == 0 ? -1 : column - 1;
}

Result<XlsxReader> XlsxReader::Open(const std::filesystem::path& path) {
  int code = 0;
  zip* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Fail(text);
  }
  return XlsxReader(archive);
}

Result<std::string> XlsxReader::ReadEntry(const std::string& name) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive_.get(), name.c_str(), 0, &stat) != 0) return Fail("missing part " + name);
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive_.get(), name.c_str(), 0), zip_fclose);
  if (!file) return Fail(name + ": " + zip_strerror(archive_.get()));
  std::string content(stat.size, '\0');
  const zip_int64_t read = zip_fread(file.get(), content.data(), stat.size);
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) return Fail(name + ": " + zip_file_strerror(file.get()));
  return content;
}

// The package's relationships name the workbook; the workbook's first <sheet> names the sheet part.
Result<std::string> XlsxReader::FirstSheetPath() const {
  std::string workbook(kWorkbookDefault);
  if (auto root_rels = ReadEntry("_rels/.rels"); root_rels) {
    auto doc = ParseXml(*root_rels, "_rels/.rels");
    if (!doc) return Error{doc.error()};
    for (const pugi::xml_node& rel : doc->child("Relationships").children("Relationship"))
      if (std::string_view(rel.attribute("Type").value()).ends_with(kOfficeDocument))
        workbook = ResolveTarget("", rel.attribute("Target").value());
  }
  auto workbook_xml = ReadEntry(workbook);
  if (!workbook_xml) return Error{workbook_xml.error()};
  auto book = ParseXml(*workbook_xml, workbook);
  if (!book) return Error{book.error()};
  const pugi::xml_node sheet = book->child("workbook").child("sheets").child("sheet");
  if (!sheet) return Fail("workbook has no sheet");
  const std::string id = sheet.attribute("r:id").value();
  auto rels_xml = ReadEntry(RelsOf(workbook));
  if (!rels_xml) return Error{rels_xml.error()};
  auto rels = ParseXml(*rels_xml, RelsOf(workbook));
  if (!rels) return Error{rels.error()};
  for (const pugi::xml_node& rel : rels->child("Relationships").children("Relationship"))
    if (id == rel.attribute("Id").value()) return ResolveTarget(FolderOf(workbook), rel.attribute("Target").value());
  return Fail("sheet relationship " + id + " not found");
}

Result<std::vector<std::string>> XlsxReader::SharedStrings() const {
  std::vector<std::string> strings;
  // A workbook without any text cell has no shared-string part.
  auto xml = ReadEntry("xl/sharedStrings.xml");
  if (!xml) return strings;
  auto doc = ParseXml(*xml, "xl/sharedStrings.xml");
  if (!doc) return Error{doc.error()};
  for (const pugi::xml_node& item : doc->child("sst").children("si")) strings.push_back(ItemText(item));
  return strings;
}

Result<SheetRows> XlsxReader::ReadFirstSheet() const {
  auto sheet_path = FirstSheetPath();
  if (!sheet_path) return Error{sheet_path.error()};
  auto shared = SharedStrings();
  if (!shared) return Error{shared.error()};
  auto xml = ReadEntry(*sheet_path);
  if (!xml) return Error{xml.error()};
  auto doc = ParseXml(*xml, *sheet_path);
  if (!doc) return Error{doc.error()};
  SheetRows rows;
  for (const pugi::xml_node& row : doc->child("worksheet").child("sheetData").children("row")) {
    const int64_t number = row.attribute("r").as_llong(static_cast<long long>(rows.size()) + 1);
    if (number < static_cast<int64_t>(rows.size()) + 1 || number > 1048576) return Fail("bad row number");
    auto cells = ReadRow(row, *shared);
    if (!cells) return Error{cells.error()};
    rows.resize(number);
    rows.back() = std::move(cells).value();
  }
  return rows;
}

}  // namespace quvix::platform

// Reads the first worksheet of an .xlsx workbook as rows of text cells.
#include "platform/xlsx_reader.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <pugixml.hpp>

#include "platform/zipfile.h"

namespace quvix::platform {

namespace {

// Opens a ZIP archive from disk or memory and turns its first worksheet into rows of text.
// ReadFirstSheet follows the package's relationships to the sheet part, loads the shared strings,
// then parses the sheet, whose cells may refer to those strings by position. Parts are unpacked
// through ReadEntry, which bounds their size, and become trees through ParseXml, which bounds
// their elements. A failure at one of these steps is passed up as an Error, so the caller gets no
// partial sheet.
constexpr std::string_view kWorkbookDefault = "xl/workbook.xml";
constexpr std::string_view kSharedStringsPart = "xl/sharedStrings.xml";
constexpr std::string_view kOfficeDocument = "/officeDocument";
constexpr size_t kReadChunk = 64 << 10;

// Rounds up, so a limit below one MiB does not show as 0: 1 byte gives "1 MiB", 32 << 20 bytes
// give "32 MiB".
std::string Mib(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

std::string TooLarge(std::string_view part, uint64_t limit) {
  return "表格文件中的 " + std::string(part) + " 解压后超过 " + Mib(limit) + "，不予读取";
}

size_t CountOf(std::string_view text, char c) { return static_cast<size_t>(std::count(text.begin(), text.end(), c)); }

// Start tags named `name` ("<si>", "<si/>", "<si attr…"), without building a tree.
size_t CountElements(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name);
  size_t count = 0;
  for (size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + open.size())) {
    const size_t next = at + open.size();
    // The character after the name must end it, or "<six>" would count as "<si". A match cut off
    // by the end of the text is not counted.
    if (next < text.size() && std::string_view(" \t\r\n/>").find(text[next]) != std::string_view::npos) ++count;
  }
  return count;
}

// The tree is refused before it is built when the part holds more elements than we would keep.
Result<pugi::xml_document> ParseXml(std::string_view text, std::string_view part, const XlsxLimits& limits) {
  // Closing tags count too: "<c><v>5</v></c>" gives 4 for two elements. The count is therefore
  // never below the number of elements, and costs one pass without allocation.
  if (CountOf(text, '<') > limits.xml_elements)
    return Fail("表格文件中的 " + std::string(part) + " 元素过多（超过 " + std::to_string(limits.xml_elements) +
                " 个），不予读取");
  pugi::xml_document doc;
  // load_buffer parses a copy of its own, so the document stays valid after `text` is gone.
  pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
  if (!parsed) return Fail("表格文件中的 " + std::string(part) + " 格式错误：" + parsed.description());
  return doc;
}

// Relationship targets are relative to the part's folder unless they start with "/".
std::string ResolveTarget(std::string_view base_folder, std::string_view target) {
  // With base folder "xl/", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", while
  // "/xl/a.xml" becomes "xl/a.xml": archive entry names have no leading slash.
  if (target.starts_with('/')) return std::string(target.substr(1));
  return std::string(base_folder) + std::string(target);
}

std::string FolderOf(std::string_view part) {
  const size_t slash = part.rfind('/');
  // The slash is kept and a part at the root gives "", so callers can append a name directly in
  // both cases.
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
    // Other children add nothing, so phonetic hints (<rPh>) stay out of the text even though they
    // hold a <t> too.
    if (name == "t") text += node.text().get();
    else if (name == "r") text += node.child("t").text().get();
  }
  return text;
}

Result<std::string> CellText(const pugi::xml_node& cell, const std::vector<std::string>& shared) {
  const std::string_view type = cell.attribute("t").value();
  const std::string value = cell.child("v").text().get();
  if (type == "s") {
    size_t index = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
    // The whole value must be a number within the list: with 3 shared strings, "2" is the last
    // valid index, and "3", "2x" or an empty value fails.
    if (ec != std::errc() || end != value.data() + value.size() || index >= shared.size())
      return Fail("表格的共享文本编号无效：" + value);
    return shared[index];
  }
  if (type == "inlineStr") return ItemText(cell.child("is"));
  if (type == "b") return std::string(value == "1" ? "TRUE" : "FALSE");
  return value;
}

// Cells past the column limit are skipped: no layout reads them, and they would size the row.
Result<std::vector<std::string>> ReadRow(const pugi::xml_node& row, const std::vector<std::string>& shared,
                                         int columns) {
  std::vector<std::string> cells;
  for (const pugi::xml_node& cell : row.children("c")) {
    const char* reference = cell.attribute("r").value();
    // A cell without a reference goes right after the last column held so far; in an empty row
    // that is column 0.
    const int column = *reference ? ColumnIndex(reference) : static_cast<int>(cells.size());
    if (column < 0) return Fail(std::string("表格的单元格位置无效：") + reference);
    // Skipped before its text is read, so a bad shared index out there does not fail the row.
    if (column >= columns) continue;
    auto text = CellText(cell, shared);
    if (!text) return text.failure();
    // Grows only as far as needed: "C5" in an empty row gives column 2 and size 3, with "" in the
    // first two. A cell to the left of earlier ones finds its slot present, and a repeated
    // reference overwrites the first.
    if (static_cast<size_t>(column) >= cells.size()) cells.resize(column + 1);
    cells[column] = std::move(text).value();
  }
  while (!cells.empty() && cells.back().empty()) cells.pop_back();
  return cells;
}

}  // namespace

// zip_discard closes the archive without writing anything back.
void XlsxReader::Closer::operator()(zip* archive) const { zip_discard(archive); }

int ColumnIndex(std::string_view reference) {
  int column = 0;
  size_t letters = 0;
  for (char c : reference) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    // Base 26 with digits 1 to 26 and no zero: "AB" is 1 × 26 + 2 = 28, returned as 27. Reading
    // stops at the first character that is not a letter; what follows is not checked.
    column = column * 26 + (c - 'A' + 1);
    // Stopping at the fourth letter also keeps `column` far from overflow, however long the
    // reference is.
    if (++letters > 3) return -1;  // beyond XFD
  }
  return letters == 0 ? -1 : column - 1;
}

Result<XlsxReader> XlsxReader::Open(const std::filesystem::path& path, XlsxLimits limits) {
  int code = 0;
  zip* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) return Fail("不是有效的 xlsx 文件（压缩包无法打开或不完整）：" + ZipErrorText(code));
  return XlsxReader(archive, nullptr, limits);
}

Result<XlsxReader> XlsxReader::FromBytes(std::string bytes, XlsxLimits limits) {
  // The archive reads straight from this buffer, so it must neither move nor die first. The
  // shared_ptr keeps its address fixed when the reader is moved, and bytes_ is declared before
  // archive_ so that it is destroyed after it.
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(owned->data(), owned->size(), 0, &error);
  zip* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    // An opened archive owns its source; after a failed open it is still ours to free.
    if (source) zip_source_free(source);
    // Copied before zip_error_fini, which may release the message.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Fail("不是有效的 xlsx 文件（压缩包无法打开或不完整）：" + text);
  }
  zip_error_fini(&error);
  return XlsxReader(archive, std::move(owned), limits);
}

// Read in chunks and stop at the limit: the size an entry declares may be a lie in either direction.
Result<std::string> XlsxReader::ReadEntry(const std::string& name) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive_.get(), name.c_str(), 0, &stat) != 0) return Fail("表格文件缺少 " + name);
  // An early refusal that saves unpacking; the size means something only when its valid flag is
  // set. The loop below does the binding check.
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > limits_.part_bytes) return Fail(TooLarge(name, limits_.part_bytes));
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive_.get(), name.c_str(), 0), zip_fclose);
  if (!file) return Fail("表格文件中的 " + name + " 无法读取：" + zip_strerror(archive_.get()));
  std::string content;
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    const zip_int64_t read = zip_fread(file.get(), chunk.data(), chunk.size());
    if (read < 0) return Fail("表格文件中的 " + name + " 已损坏：" + zip_file_strerror(file.get()));
    if (read == 0) return content;
    // Tested before appending, so `content` never exceeds the limit; a part of exactly that size
    // still passes.
    if (content.size() + static_cast<uint64_t>(read) > limits_.part_bytes)
      return Fail(TooLarge(name, limits_.part_bytes));
    content.append(chunk.data(), static_cast<size_t>(read));
  }
}

// The package's relationships name the workbook; the workbook's first <sheet> names the sheet part.
Result<std::string> XlsxReader::FirstSheetPath() const {
  std::string workbook(kWorkbookDefault);
  // If this part cannot be read, the default workbook path stands; if it is read but malformed,
  // the whole read fails. When several relationships match, the last one wins.
  if (auto root_rels = ReadEntry("_rels/.rels"); root_rels) {
    auto doc = ParseXml(*root_rels, "_rels/.rels", limits_);
    if (!doc) return doc.failure();
    for (const pugi::xml_node& rel : doc->child("Relationships").children("Relationship"))
      if (std::string_view(rel.attribute("Type").value()).ends_with(kOfficeDocument))
        workbook = ResolveTarget("", rel.attribute("Target").value());
  }
  auto workbook_xml = ReadEntry(workbook);
  if (!workbook_xml) return workbook_xml.failure();
  auto book = ParseXml(*workbook_xml, workbook, limits_);
  if (!book) return book.failure();
  // Missing parents yield null nodes in pugixml, so the one test below covers the whole chain.
  const pugi::xml_node sheet = book->child("workbook").child("sheets").child("sheet");
  if (!sheet) return Fail("表格文件中没有工作表");
  const std::string id = sheet.attribute("r:id").value();
  auto rels_xml = ReadEntry(RelsOf(workbook));
  if (!rels_xml) return rels_xml.failure();
  auto rels = ParseXml(*rels_xml, RelsOf(workbook), limits_);
  if (!rels) return rels.failure();
  for (const pugi::xml_node& rel : rels->child("Relationships").children("Relationship"))
    if (id == rel.attribute("Id").value()) return ResolveTarget(FolderOf(workbook), rel.attribute("Target").value());
  return Fail("表格文件中找不到第一个工作表（" + id + "）");
}

Result<std::vector<std::string>> XlsxReader::SharedStrings() const {
  // A workbook without any text cell has no shared-string part.
  const std::string part(kSharedStringsPart);
  zip_stat_t stat;
  // The empty list is no error in itself, but a cell that then refers to a shared string fails in
  // CellText.
  if (zip_stat(archive_.get(), part.c_str(), 0, &stat) != 0) return std::vector<std::string>{};
  auto xml = ReadEntry(part);
  if (!xml) return xml.failure();
  return ParseSharedStrings(*xml, limits_);
}

Result<std::vector<std::string>> ParseSharedStrings(std::string_view xml, const XlsxLimits& limits) {
  // Counted before parsing: a flood of tiny items costs far more as a tree than as text.
  if (CountElements(xml, "si") > limits.shared_strings)
    return Fail("表格的共享文本超过 " + std::to_string(limits.shared_strings) + " 条，不予读取");
  auto doc = ParseXml(xml, kSharedStringsPart, limits);
  if (!doc) return doc.failure();
  std::vector<std::string> strings;
  // Empty items are kept as well, because cells refer to strings by position and a dropped one
  // would shift those after it.
  for (const pugi::xml_node& item : doc->child("sst").children("si")) strings.push_back(ItemText(item));
  return strings;
}

Result<SheetRows> ParseSheet(std::string_view xml, const std::vector<std::string>& shared, const XlsxLimits& limits) {
  auto doc = ParseXml(xml, "工作表", limits);
  if (!doc) return doc.failure();
  SheetRows rows;
  for (const pugi::xml_node& row : doc->child("worksheet").child("sheetData").children("row")) {
    const long long next = static_cast<long long>(rows.size()) + 1;
    // A row without a number takes the next one. Since `next` is one past the last row held, the
    // test below refuses repeated and backward numbers, as well as 0, which is also what text
    // without digits reads as.
    const long long number = row.attribute("r").as_llong(next);
    if (number < next) return Fail("表格的行号无效：" + std::string(row.attribute("r").value()));
    auto cells = ReadRow(row, shared, limits.columns);
    if (!cells) return cells.failure();
    // Checked before the resize, so a huge row number cannot make us allocate that many rows.
    if (static_cast<unsigned long long>(number) > limits.rows) {
      // Formatting can reach the sheet's last row; only content that far is refused.
      if (cells->empty()) continue;
      return Fail("表格超过 " + std::to_string(limits.rows) + " 行，不予读取");
    }
    // Fills the gap with empty rows: after row 2, row 5 makes the size 5, leaves rows 3 and 4
    // empty and puts the cells in the last.
    rows.resize(static_cast<size_t>(number));
    rows.back() = std::move(cells).value();
  }
  return rows;
}

Result<SheetRows> XlsxReader::ReadFirstSheet() const {
  auto sheet_path = FirstSheetPath();
  if (!sheet_path) return sheet_path.failure();
  // Loaded before the sheet, since ParseSheet resolves shared text as it goes. Nothing is cached:
  // each call reads all the parts again.
  auto shared = SharedStrings();
  if (!shared) return shared.failure();
  auto xml = ReadEntry(*sheet_path);
  if (!xml) return xml.failure();
  return ParseSheet(*xml, *shared, limits_);
}

}  // namespace quvix::platform

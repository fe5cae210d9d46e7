/*
 * Builds small xlsx packages in a per-test temporary directory, reads them back through
 * XlsxReader, and compares the rows or the error text. Workbook fills in the parts of a minimal
 * workbook, Package zips them with libzip, and Read chains opening the file with reading its first
 * sheet. For input that could exhaust memory, DeclareSize falsifies a size in a finished archive,
 * and RunBounded does the reading in a forked child with a capped address space, returning the
 * result through a pipe. WriteXlsx supplies the round-trip workbook and the file that is later cut
 * in half.
 */
#include "platform/xlsx_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>

#include "platform/xlsx_writer.h"

namespace quvix::platform {
namespace {

namespace fs = std::filesystem;

// The workbook as another program wrote it, with `entry` claiming `size` bytes uncompressed in
// both the central directory and its local header.
void DeclareSize(const fs::path& path, const std::string& entry, uint32_t size) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  in.close();
  // Zip headers store numbers low byte first. The casts to uint8_t stop a byte above 0x7F from
  // being sign-extended into the result.
  auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  };
  bool found = false;
  // Walks the central directory by its record signature. The same four bytes can turn up inside
  // compressed data, so a hit counts only once the name check below also matches.
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    // In a central record the name length is at offset 28 and the name starts at 46. For
    // "xl/worksheets/titles.xml" the length reads 24, so exactly those 24 bytes are compared.
    if (bytes.compare(at + 46, u16(at + 28), entry) != 0) continue;
    uint32_t local = 0;
    // Offset 42 holds the position of the entry's local header. The uncompressed size sits at
    // offset 24 in the central record but at 22 in the local one, and both are patched so that the
    // two headers agree.
    std::memcpy(&local, &bytes[at + 42], 4);
    put32(at + 24, size);
    put32(local + 22, size);
    found = true;
  }
  ASSERT_TRUE(found) << entry;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Returns the number after the first line prefix equal to `field`, or 0 if no line matches.
// `field` must include the colon, as in "VmSize:", because std::stol skips the blanks that follow
// but not punctuation; it stops at the "kB" unit.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stol(line.substr(std::strlen(field)));
  return 0;
}

// Runs `work` in a child process whose address space may grow by at most `headroom` bytes, so a
// reader that allocates what a file claims dies there instead of here. Gives what `work` returned
// ("" when the child died) and the child's peak resident memory.
struct BoundedRun {
  bool survived = false;
  std::string text;
  long peak_rss_kb = 0;
};

// `work` runs only in the child, so anything it changes in memory is lost to the caller; its
// returned string is all that comes back, through the pipe.
BoundedRun RunBounded(const std::function<std::string()>& work, size_t headroom) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The cap is measured in the child after the fork, so it covers the address space already
    // inherited. With VmSize at 20000 kB and 96 MiB of headroom it is 20,480,000 + 100,663,296 =
    // 121,143,296 bytes.
    const rlim_t cap = static_cast<rlim_t>(StatusKb("VmSize:")) * 1024 + headroom;
    const rlimit limit{cap, cap};
    setrlimit(RLIMIT_AS, &limit);
    const std::string text = work();
    (void)!write(fds[1], text.data(), text.size());
    // _exit skips exit handlers and stdio flushing, so the child neither repeats output buffered
    // by the parent nor runs the rest of the tests.
    _exit(0);
  }
  // The parent must drop its own write end, or the read loop below would never see end of file
  // after the child exits.
  close(fds[1]);
  BoundedRun run;
  char buffer[4096];
  // Draining the pipe comes before waiting: a child whose text exceeds the pipe's capacity would
  // block in write, and a parent already in wait4 would never release it.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) run.text.append(buffer, n);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  // wait4 reaps this one child and reports its usage alone, so peaks from earlier cases don't mix
  // in. Linux gives ru_maxrss in kilobytes.
  wait4(pid, &status, 0, &usage);
  // A child killed by a signal fails WIFEXITED, so both conditions are needed before its text
  // counts as a result.
  run.survived = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peak_rss_kb = usage.ru_maxrss;
  return run;
}

std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class XlsxReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name in the path keeps different tests of this fixture out of each other's
    // directory.
    dir_ =
        fs::temp_directory_path() / ("quvix-xlsx-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A package with the given parts, as another spreadsheet program might write it.
  fs::path Package(const std::map<std::string, std::string>& parts) {
    // Each call reuses the same file name and truncates what was there, so a path returned earlier
    // refers to the new package after the next call.
    const fs::path path = dir_ / "book.xlsx";
    int code = 0;
    zip* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    EXPECT_NE(archive, nullptr);
    for (const auto& [name, text] : parts) {
      // The final 0 leaves ownership of the buffer with the caller. libzip reads the data during
      // zip_close, so the strings in `parts` must stay alive and unchanged until then.
      zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
      EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    EXPECT_EQ(zip_close(archive), 0);
    return path;
  }

  // A minimal workbook whose sheet part holds `sheet_data`, reached through the relationships.
  fs::path Workbook(const std::string& sheet_data, const std::string& shared = "") {
    // "Titles" is first in the workbook but second in the relationships, so a reader that took the
    // first relationship would return "wrong sheet". The two targets also differ in form: one is
    // absolute from the package root, the other relative to xl/.
    std::map<std::string, std::string> parts = {
        {"_rels/.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
         R"(<sheet name="Titles" sheetId="1" r:id="rId7"/><sheet name="Other" sheetId="2" r:id="rId8"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId8" Target="worksheets/other.xml"/>)"
         R"(<Relationship Id="rId7" Target="/xl/worksheets/titles.xml"/></Relationships>)"},
        {"xl/worksheets/titles.xml", "<worksheet><sheetData>" + sheet_data + "</sheetData></worksheet>"},
        {"xl/worksheets/other.xml",
         R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>wrong sheet</t></is></c></row></sheetData></worksheet>)"},
    };
    // With no shared strings the part is left out altogether, not written empty.
    if (!shared.empty()) parts["xl/sharedStrings.xml"] = "<sst>" + shared + "</sst>";
    return Package(parts);
  }

  static Result<SheetRows> Read(const fs::path& path) {
    auto reader = XlsxReader::Open(path);
    if (!reader) return reader.failure();
    return reader->ReadFirstSheet();
  }

  fs::path dir_;
};

TEST(XlsxColumnIndex, References) {
  // Letters count in base 26 with A as 1, less one at the end: AB is 1*26 + 2 - 1 = 27, and XFD is
  // 24*676 + 6*26 + 4 - 1 = 16383. Lower case is accepted; no letters, or four of them, give -1.
  const std::pair<const char*, int> cases[] = {{"A1", 0}, {"C5", 2},       {"Z9", 25}, {"AA1", 26}, {"AB12", 27},
                                               {"b3", 1}, {"XFD1", 16383}, {"12", -1}, {"", -1},    {"ABCD1", -1}};
  for (const auto& [reference, column] : cases) EXPECT_EQ(ColumnIndex(reference), column) << reference;
}

TEST_F(XlsxReaderTest, CellKindsAndPlacement) {
  const struct {
    const char* name;
    std::string sheet;
    SheetRows rows;
  } cases[] = {
      {"shared strings, rich text runs",
       R"(<row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1" t="s"><v>0</v></c></row>)",
       {{"富文本标题", "A1"}}},
      {"inline strings and formula strings",
       R"(<row r="1"><c r="A1" t="inlineStr"><is><t>内联</t></is></c><c r="B1" t="str"><f>X</f><v>算出</v></c></row>)",
       {{"内联", "算出"}}},
      {"numbers keep their stored text, booleans read TRUE/FALSE",
       R"(<row r="1"><c r="A1"><v>12.5</v></c><c r="B1" t="n"><v>3</v></c><c r="C1" t="b"><v>1</v></c><c r="D1" t="b"><v>0</v></c></row>)",
       {{"12.5", "3", "TRUE", "FALSE"}}},
      {"a gap inside a row reads empty",
       R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c><c r="C1" t="inlineStr"><is><t>c</t></is></c></row>)",
       {{"a", "", "c"}}},
      {"missing rows read empty; trailing empty cells dropped",
       R"(<row r="2"><c r="A2" t="inlineStr"><is><t>x</t></is></c><c r="B2" t="inlineStr"><is><t></t></is></c></row>)"
       R"(<row r="4"><c r="B4"><v>7</v></c></row>)",
       {{}, {"x"}, {}, {"", "7"}}},
      {"cells and rows without references follow each other",
       R"(<row><c t="inlineStr"><is><t>p</t></is></c><c><v>1</v></c></row><row><c><v>2</v></c></row>)",
       {{"p", "1"}, {"2"}}},
      {"an empty sheet has no rows", "", {}},
  };
  // Entry 0 is plain text that looks like a cell reference, and entry 1 is split into two runs
  // that must be joined. The first case uses index 1 before 0, so document order can't stand in
  // for the lookup.
  const std::string shared = R"(<si><t>A1</t></si><si><r><t>富文本</t></r><r><rPr/><t>标题</t></r></si>)";
  for (const auto& c : cases) {
    auto rows = Read(Workbook(c.sheet, shared));
    ASSERT_TRUE(rows.ok()) << c.name << ": " << rows.error();
    EXPECT_EQ(*rows, c.rows) << c.name;
  }
}

TEST_F(XlsxReaderTest, ReadsWhatTheWriterWrote) {
  // No row ends in an empty cell, because the reader drops those and the comparison would then
  // fail. The gap, the empty third row and the characters needing XML escapes must all survive the
  // round trip.
  const SheetRows written = {{"A1", "标题一", "", "10.5"}, {"B-2", "Title \"two\" & <three>"}, {}, {"", "only B"}};
  const fs::path path = dir_ / "written.xlsx";
  ASSERT_TRUE(WriteXlsx(path, written).ok());
  auto rows = Read(path);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(*rows, written);
}

TEST_F(XlsxReaderTest, Failures) {
  const fs::path text = dir_ / "notes.xlsx";
  std::ofstream(text) << "not a zip";
  EXPECT_FALSE(XlsxReader::Open(text).ok());
  EXPECT_FALSE(XlsxReader::Open(dir_ / "absent.xlsx").ok());

  const struct {
    const char* name;
    std::map<std::string, std::string> parts;
  } broken[] = {
      {"no workbook part", {{"docProps/app.xml", "<x/>"}}},
      {"workbook without sheets", {{"xl/workbook.xml", "<workbook><sheets/></workbook>"}}},
      {"sheet part missing",
       {{"xl/workbook.xml", R"(<workbook><sheets><sheet r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Target="worksheets/s.xml"/></Relationships>)"}}},
      {"malformed sheet XML",
       {{"xl/workbook.xml", R"(<workbook><sheets><sheet r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Target="worksheets/s.xml"/></Relationships>)"},
        {"xl/worksheets/s.xml", "<worksheet><sheetData><row>"}}},
  };
  // Open succeeds for any of these, since they are valid zip archives; the missing or malformed
  // parts surface only in ReadFirstSheet.
  for (const auto& c : broken) {
    auto reader = XlsxReader::Open(Package(c.parts));
    ASSERT_TRUE(reader.ok()) << c.name;
    EXPECT_FALSE(reader->ReadFirstSheet().ok()) << c.name;
  }
  // Index 5 points past a table of one string, which must be an error and not an empty cell.
  auto bad_index = Read(Workbook(R"(<row r="1"><c r="A1" t="s"><v>5</v></c></row>)", "<si><t>x</t></si>"));
  EXPECT_FALSE(bad_index.ok());
}

// Tiny workbooks built to exhaust memory: each ends in a clear message (or, for far columns, in
// the columns we read), inside a child allowed 96 MiB more than this process.
TEST_F(XlsxReaderTest, HostileWorkbooksEndCleanlyWithinAMemoryBound) {
  const std::string sheet = "xl/worksheets/titles.xml";
  const std::string one_row = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>M1</t></is></c></row>)";
  const struct {
    const char* name;
    std::function<fs::path()> make;
    const char* want;  // a part of the error, or "ok:" + the rows read
  } cases[] = {
      {"a 1 KB part claiming 4 GB",
       [&] {
         // The claim is just under 4 GiB and stays below 0xFFFFFFFF, the value zip reserves to say
         // that the size is in a zip64 field.
         fs::path p = Workbook(one_row);
         DeclareSize(p, sheet, 0xFFFFFF00u);
         return p;
       },
       "解压后超过 32 MiB"},
      {"a part claiming 1 KB that inflates to 40 MiB",
       [&] {
         // Seven million copies of the six-byte "<row/>" make 42,000,000 bytes, about 40 MiB,
         // while the headers admit to 1000. The expected error need only name the part.
         fs::path p = Workbook(one_row + Repeat("<row/>", 7'000'000));
         DeclareSize(p, sheet, 1000);
         return p;
       },
       "titles.xml"},
      {"40 MiB of honest rows", [&] { return Workbook(Repeat("<row/>", 7'000'000)); }, "解压后超过 32 MiB"},
      {"a flood of tiny elements", [&] { return Workbook("<row>" + Repeat("<c/>", 3'000'000) + "</row>"); },
       "元素过多"},
      {"cells in the last column of many rows",
       [&] { return Workbook(Repeat(R"(<row><c r="XFD1"><v>1</v></c><c r="B1"><v>2</v></c></row>)", 3000)); },
       "ok:2|2|2|"},
      {"content on the sheet's last row",
       [&] { return Workbook(one_row + R"(<row r="1048576"><c r="A1048576"><v>9</v></c></row>)"); }, "超过 100000 行"},
      {"an empty formatted row at the sheet's end", [&] { return Workbook(one_row + R"(<row r="1048576" s="3"/>)"); },
       "ok:M1"},
      {"half a million and one shared strings", [&] { return Workbook(one_row, Repeat("<si/>", 500'001)); },
       "共享文本超过 500000 条"},
      {"a truncated archive",
       [&] {
         const fs::path p = dir_ / "cut.xlsx";
         EXPECT_TRUE(WriteXlsx(p, {{"A1", "标题"}}).ok());
         // A zip's central directory is at its end, so keeping the first half removes the index
         // needed to open it.
         fs::resize_file(p, fs::file_size(p) / 2);
         return p;
       },
       "不是有效的 xlsx 文件"},
      {"XML garbage", [&] { return Workbook("<row><c r=\"A1\"><v>1</v></row>\x01\xff<<<"); }, "格式错误"},
  };
  for (const auto& c : cases) {
    // Building happens in the parent, outside the cap, so the limit applies to reading alone.
    const fs::path path = c.make();
    const BoundedRun run = RunBounded(
        [&] {
          auto rows = Read(path);
          if (!rows) return "error:" + rows.error();
          std::string text = "ok:";
          // Only the last cell of each row is reported. For the far-column case that is "2" from
          // column B, which shows that the XFD cell was left out and did not widen the row to
          // 16384 cells.
          for (const auto& row : *rows) text += (row.empty() ? "" : row.back()) + "|";
          text.pop_back();
          return text;
        },
        96u << 20);
    ASSERT_TRUE(run.survived) << c.name;
    EXPECT_NE(run.text.find(c.want), std::string::npos) << c.name << ": " << run.text;
    std::cout << "[ hostile  ] " << c.name << ": peak RSS " << run.peak_rss_kb / 1024 << " MiB, "
              << run.text.substr(0, 120) << "\n";
    fs::remove(path);
  }
}

// A failed save must come back as a Status with a message, here because the parent directory was
// never created.
TEST_F(XlsxReaderTest, WriterReportsAFolderThatIsNotThere) {
  Status saved = WriteXlsx(dir_ / "missing" / "out.xlsx", {{"a"}});
  EXPECT_FALSE(saved.ok());
  EXPECT_FALSE(saved.error().empty());
}

}  // namespace
}  // namespace quvix::platform

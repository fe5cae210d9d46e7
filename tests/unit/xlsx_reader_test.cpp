#include "platform/xlsx_reader.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <map>

#include "platform/xlsx_writer.h"

namespace quvix::platform {
namespace {

namespace fs = std::filesystem;

class XlsxReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quvix-xlsx-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A package with the given parts, as another spreadsheet program might write it.
  fs::path Package(const std::map<std::string, std::string>& parts) {
    const fs::path path = dir_ / "book.xlsx";
    int code = 0;
    zip* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    EXPECT_NE(archive, nullptr);
    for (const auto& [name, text] : parts) {
      zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
      EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    EXPECT_EQ(zip_close(archive), 0);
    return path;
  }

  // A minimal workbook whose sheet part holds `sheet_data`, reached through the relationships.
  fs::path Workbook(const std::string& sheet_data, const std::string& shared = "") {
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
        {"xl/worksheets/other.xml", R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>wrong sheet</t></is></c></row></sheetData></worksheet>)"},
    };
    if (!shared.empty()) parts["xl/sharedStrings.xml"] = "<sst>" + shared + "</sst>";
    return Package(parts);
  }

  static Result<SheetRows> Read(const fs::path& path) {
    auto reader = XlsxReader::Open(path);
    if (!reader) return Error{reader.error()};
    return reader->ReadFirstSheet();
  }

  fs::path dir_;
};

TEST(XlsxColumnIndex, References) {
  const std::pair<const char*, int> cases[] = {{"A1", 0}, {"C5", 2}, {"Z9", 25}, {"AA1", 26}, {"AB12", 27},
                                               {"b3", 1}, {"XFD1", 16383}, {"12", -1}, {"", -1}, {"ABCD1", -1}};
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
  const std::string shared = R"(<si><t>A1</t></si><si><r><t>富文本</t></r><r><rPr/><t>标题</t></r></si>)";
  for (const auto& c : cases) {
    auto rows = Read(Workbook(c.sheet, shared));
    ASSERT_TRUE(rows.ok()) << c.name << ": " << rows.error();
    EXPECT_EQ(*rows, c.rows) << c.name;
  }
}

TEST_F(XlsxReaderTest, ReadsWhatTheWriterWrote) {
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
        {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/s.xml"/></Relationships>)"}}},
      {"malformed sheet XML",
       {{"xl/workbook.xml", R"(<workbook><sheets><sheet r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/s.xml"/></Relationships>)"},
        {"xl/worksheets/s.xml", "<worksheet><sheetData><row>"}}},
  };
  for (const auto& c : broken) {
    auto reader = XlsxReader::Open(Package(c.parts));
    ASSERT_TRUE(reader.ok()) << c.name;
    EXPECT_FALSE(reader->ReadFirstSheet().ok()) << c.name;
  }
  auto bad_index = Read(Workbook(R"(<row r="1"><c r="A1" t="s"><v>5</v></c></row>)", "<si><t>x</t></si>"));
  EXPECT_FALSE(bad_index.ok());
}

TEST_F(XlsxReaderTest, WriterReportsAFolderThatIsNotThere) {
  Status saved = WriteXlsx(dir_ / "missing" / "out.xlsx", {{"a"}});
  EXPECT_FALSE(saved.ok());
  EXPECT_FALSE(saved.error().empty());
}

}  // namespace
}  // namespace quvix::platform

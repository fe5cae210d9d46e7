// The xlsx reader on arbitrary bytes. Mutating a deflated archive rarely yields new XML, so XML
// inputs go straight to the two large parts' parsers as well.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xlsx_reader.h"

namespace {

using namespace quvix::platform;

const std::vector<std::string>& SomeSharedStrings() {
  static const std::vector<std::string> shared{"M1", "标题", ""};
  return shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with("PK")) {
    if (auto reader = XlsxReader::FromBytes(std::string(input))) (void)reader->ReadFirstSheet();
  } else if (input.find("<sst") != std::string_view::npos) {
    (void)ParseSharedStrings(input);
  } else {
    (void)ParseSheet(input, SomeSharedStrings());
  }
  return 0;
}

#pragma once
// The AI catalogue the vendor service hands out: which platforms the title and image clients can
// call and their model channels. Kept as one JSON file in the project, built into the program and
// the server, so a fresh install has it; an edited copy can stand in for it.
#include <string>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace quvix::vendor {

struct Catalogue {
  nlohmann::ordered_json platforms = nlohmann::ordered_json::array();  // AiptItemV2 records
  nlohmann::ordered_json channels = nlohmann::ordered_json::array();   // BigmodelItemV2 records
};

// The catalogue built in at compile time.
const std::string& BuiltInCatalogueText();

// Reads a catalogue text: an object with "platforms" and "channels" lists. Every channel gets its
// kind name; a record without its number, or a channel of an unlisted platform, is an error, so a
// slip in an edited copy shows at start rather than as a missing model.
Result<Catalogue> ParseCatalogue(const std::string& text);

// The file's catalogue, or the built-in one when `file` is empty.
Result<Catalogue> LoadCatalogue(const std::string& file);

// "文生", "图生", "图生图" for kinds 1, 2, 3, else "".
std::string KindName(int64_t lx);

}  // namespace quvix::vendor

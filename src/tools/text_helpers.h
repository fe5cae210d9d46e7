#pragma once
// Pure helpers applied when a listing is built: template codes, title placeholders, picture HTML,
// the listing archive, and the ordering of a folder's photos.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace quvix::tools {

// New SKU code from a template's replacement text, the model number and its nickname; "" when no rule applies.
std::string GetNewSkuByMoban(std::string_view moban, std::string_view xinghao, std::string_view nick);
// The same with the AliExpress placeholders XXXXX1 / XXXXX2 / XXXXX and YYYYY.
std::string GetNewSkuByMoban_smt(std::string_view moban, std::string_view xinghao, std::string_view nick);
// SKC code: only the whole-model and nickname rules.
std::string GetNewSkcByMoban(std::string_view moban, std::string_view xinghao, std::string_view nick);

// Fills the first "#####" of the title with shuffled words joined by "/" within 250 bytes in all.
// The words stay shuffled for the caller's next title.
std::string ReplaceTitile(std::vector<std::string>& words, const std::string& title);
std::string ReplaceTitile(std::vector<std::string>& words, const std::string& title, std::mt19937_64& rng);

// A two-member JSON object's values as "v1|v2" and "v2|v1", in the order read.
Result<std::pair<std::string, std::string>> GetAllValues(std::string_view object_text);

std::string FormatImages(const std::vector<std::string>& urls);
std::string FormatImages_xp_quanqiu(const std::vector<std::string>& urls);
std::string FormatImages_smt_pc(const std::vector<std::string>& urls);

// The archive entry the ERP expects for a shop type.
std::string ZipEntryName(int shop_type);
// Writes "<uuid>.zip" in the working folder with one deflated entry; returns the file name.
Result<std::string> CreateZipFile(std::string_view listing_json, int shop_type);
Result<std::string> CreateZipFileV2(std::string_view listing_json);

// "width|height", or "" when the picture cannot be read.
std::string GetImageSize(const std::filesystem::path& path);

bool isImage(std::string_view name);
// The last run of digits; 0 when there is none or it does not fit.
int64_t extractLastNumber(std::string_view text);
// Photos under the folder and its sub-folders whose file names contain the folder's own name,
// ordered by the last number of their file names. Each is its path relative to the folder, so a
// photo in a sub-folder can be found again. Symbolic links are skipped, files and folders alike.
Result<std::vector<std::string>> GetOneFolderImages(const std::filesystem::path& folder);

}  // namespace quvix::tools

#pragma once
// Text rules applied when a listing is built: SKU and SKC codes from templates, title
// placeholders, option pairs and the picture HTML of descriptions.
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace quvix::tools {

// New SKU code from a template's replacement text, the model number and its nickname; "" when no rule applies.
std::string GetNewSkuByMoban(std::string_view code_template, std::string_view model_number, std::string_view nick);
// The same with the AliExpress placeholders XXXXX1 / XXXXX2 / XXXXX and YYYYY.
std::string GetNewSkuByMoban_smt(std::string_view code_template, std::string_view model_number, std::string_view nick);
// SKC code: only the whole-model and nickname rules.
std::string GetNewSkcByMoban(std::string_view code_template, std::string_view model_number, std::string_view nick);

// Fills the first "#####" of the title with shuffled words joined by "/" within 250 bytes in all.
// The words stay shuffled for the caller's next title.
std::string ReplaceTitile(std::vector<std::string>& words, const std::string& title);
std::string ReplaceTitile(std::vector<std::string>& words, const std::string& title, std::mt19937_64& rng);

// A two-member JSON object's values as "v1|v2" and "v2|v1", in the order read.
Result<std::pair<std::string, std::string>> GetAllValues(std::string_view object_text);

std::string FormatImages(const std::vector<std::string>& urls);
std::string FormatImages_xp_quanqiu(const std::vector<std::string>& urls);
std::string FormatImages_smt_pc(const std::vector<std::string>& urls);

}  // namespace quvix::tools

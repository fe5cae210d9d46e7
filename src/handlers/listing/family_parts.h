#pragma once
// Pieces the marketplace record builders share: photos picked by position elements, the seller
// code rule with a family's own template key, HTML descriptions and the category number.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "handlers/listing/listing_flow.h"

namespace quvix::handlers::listing {

using ojson = nlohmann::ordered_json;

// Short names for the families' record tables.
namespace field {
inline constexpr FieldKind T = FieldKind::Text;
inline constexpr FieldKind I = FieldKind::Int;
inline constexpr FieldKind F = FieldKind::Float32;
inline constexpr FieldKind A = FieldKind::Any;
inline constexpr FieldKind Rs = FieldKind::Records;
inline constexpr FieldKind R = FieldKind::Record;
}  // namespace field

std::string TextOf(const ojson& record, const char* key);

// The photo at the position in element m of a "#"-list; nullopt when there is no element m or
// the position lies outside 1..N.
std::optional<std::string> PhotoAtElement(const std::vector<std::string>& elements, size_t m,
                                          const std::vector<std::string>& full);
// The photos at the listed positions, invalid ones skipped.
std::vector<std::string> PhotosAtElements(const std::vector<std::string>& elements,
                                          const std::vector<std::string>& full);

using CodeMaker = std::string (*)(std::string_view moban, std::string_view xinghao, std::string_view nick);
struct CodeChoice {
  std::optional<std::string> code;  // nullopt keeps the quote's code
  const Template* matched = nullptr;
};
// The seller code rule with a family's own template match: off unless use_huohao_sku is 1; the
// model number without templates; else the first matching template's code.
CodeChoice ChooseSellerCode(const ListingInput& in, const std::function<bool(const Template&)>& matches,
                            CodeMaker make);

// The SKC code rule: the first SKC template `matches` gives the code, none leaves it; without
// SKC templates the code is the model number.
void SetSkcCode(const ListingInput& in, ojson& record, const char* key,
                const std::function<bool(const Template&)>& matches);

// The quote's description, followed by the photos as HTML when public_description is not 0.
std::string HtmlDescription(const ListingInput& in, std::string (*format)(const std::vector<std::string>&));

// A category id text as a number; 0 when it is not one.
int64_t CategoryNumber(std::string_view text);

// The listed keys set to null in a record.
void SetNulls(nlohmann::json& record, std::initializer_list<const char*> keys);
// The keys every listing waiting in the ERP's offline box carries.
void SetOffline(nlohmann::json& record, const ListingInput& in);

}  // namespace quvix::handlers::listing

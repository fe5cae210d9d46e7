#pragma once
// The marketplace families beside Temu, each a pure record builder plugged into the shared steps
// as data (which template sets, when; which platform record) with its endpoint's log habits.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "handlers/listing/listing_flow.h"

namespace quvix::handlers::listing {

Result<nlohmann::json> BuildTiktokLocalListing(const ListingInput& in, std::vector<std::string>& progress);
Result<nlohmann::json> BuildTiktokChoiceListing(const ListingInput& in, std::vector<std::string>& progress);
Result<nlohmann::json> BuildSmtListing(const ListingInput& in, std::vector<std::string>& progress);
Result<nlohmann::json> BuildSheinListing(const ListingInput& in, std::vector<std::string>& progress);
Result<nlohmann::json> BuildMercadoListing(const ListingInput& in, std::vector<std::string>& progress);
Result<nlohmann::json> BuildShopeeListing(const ListingInput& in, std::vector<std::string>& progress);
Result<nlohmann::json> BuildOzonListing(const ListingInput& in, std::vector<std::string>& progress);

const ListingFamily& TiktokLocalFamily();
const ListingFamily& TiktokChoiceFamily();
const ListingFamily& SmtFamily();
const ListingFamily& SheinFamily();
const ListingFamily& MercadoFamily();
const ListingFamily& ShopeeFamily();
const ListingFamily& OzonFamily();

}  // namespace quvix::handlers::listing

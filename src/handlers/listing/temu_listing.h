#pragma once
// Temu listings (full-managed, semi-managed and local shops): the quote's SKC and variant lists
// with the uploaded photos, new seller codes and, on request, the product's own sizes and prices.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "handlers/listing/listing_flow.h"

namespace quvix::handlers::listing {

// What the Temu record is made of: the shared steps' loads plus the Temu template sets.
struct TemuInput {
  int shop_type = 1;
  std::string shop_id;
  int op = 2;
  models::Quote quote;
  models::Product product;
  models::CommonIni settings;
  PhotoLists photos;
  Carousel carousel;
  std::vector<Template> sku_templates;
  std::vector<Template> skc_templates;
  std::vector<Template> variant_templates;
  models::TaskText task_text;  // read only for size replacement
};

// The listing record, or the line the product stops with. Progress lines of steps the product
// continues after are appended to `progress`.
Result<nlohmann::json> BuildTemuListing(const TemuInput& in, std::vector<std::string>& progress);

const ListingFamily& TemuFamily();

}  // namespace quvix::handlers::listing

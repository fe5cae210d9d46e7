#pragma once
// What every recipe reads the same way: the request's fields, the draft's own product record (the
// record the ERP's edit page answers), its pictures, and the listing's op.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace quvix::vendor {

// A request field as text (numbers written out), "" when missing.
std::string RequestText(const nlohmann::json& request, const char* key);
int64_t RequestNumber(const nlohmann::json& request, const char* key);

struct DraftRecord {
  nlohmann::json body;     // the ERP's whole answer, as the quote reader takes it
  nlohmann::json product;  // data.product
};
// The draft as read in step 1; an error when it is not the ERP's product answer.
Result<DraftRecord> DecodeDraft(const std::string& source_txt);

// The draft's pictures: its "|"-joined main images, else its material image; an error when it has none.
Result<std::vector<std::string>> DraftPictures(const nlohmann::json& product);

// The listing's op as the upload step posts it: 3 keeps the goods in the ERP's draft box, 2 publishes.
int ListingOp(int64_t savetodraft);

}  // namespace quvix::vendor

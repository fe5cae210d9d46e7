#pragma once
// Quote references (fa_quote): the ERP product a new listing copies, as the quote pull writes it
// and the publish worker and the batch intake read it.
#include <cstdint>
#include <optional>
#include <string>

#include "models/quote.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// The first row of this quote id, whichever shop pulled it; nothing when none has.
Result<std::optional<models::Quote>> FindQuote(platform::DbPool& db, const std::string& quote_id);
// The option values of that first row; nothing when there is none.
Result<std::optional<std::string>> QuoteOptionValue(platform::DbPool& db, const std::string& quote_id);
// Whether any shop has pulled this quote id.
Result<bool> QuoteKnown(platform::DbPool& db, const std::string& quote_id);
// Rewrites the shop's row of this quote id with `fields`; another shop's row is left as it is.
Status UpdateQuote(platform::DbPool& db, const std::string& quote_id, int64_t shop_id, const platform::Fields& fields);
// A new row: the quote id, the shop and the time come before `fields`.
Status AddQuote(platform::DbPool& db, const std::string& quote_id, int64_t shop_id, const platform::Fields& fields,
                int64_t now);

}  // namespace quvix::store

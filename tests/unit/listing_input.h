/*
 * Turns a stored ERP quote into a complete ListingInput for tests. The fixture's JSON passes
 * through the quote pull's own conversion and the model's row reader, and the platform record is
 * then decoded from the resulting quote. The carousel is left unset until SetCarousel is called,
 * which needs the photos already in place.
 */
#pragma once
// A listing input built from the ERP's quote fixture of a shop type, the way the quote pull
// stores it, with five uploaded photos.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "support/build_paths.h"

#include <nlohmann/json.hpp>

#include "handlers/listing/listing_flow.h"
#include "tools/quote_pull.h"

namespace quvix::handlers::listing {

// The path starts at the source directory, so the working directory of the test run does not
// matter. A file that cannot be opened leaves the text empty, and the JSON parse then throws.
inline models::Quote QuoteFixture(int shop_type, const std::string& name) {
  std::ifstream in(std::filesystem::path(testing::SourceDir()) / "tests/fixtures/quote" / name);
  std::stringstream text;
  text << in.rdbuf();
  return models::QuoteFromRow(tools::QuoteRowFromEditData(shop_type, nlohmann::json::parse(text.str())));
}

inline std::string Photo(int i) { return "https://album/p" + std::to_string(i) + ".jpg"; }

inline ListingInput FixtureInput(int shop_type, const std::string& name, const models::RecordSpec& platform) {
  ListingInput in;
  in.shop_type = shop_type;
  in.shop_id = "9001";
  in.quote = QuoteFixture(shop_type, name);
  // Reads the quote assigned just above, so the order of these two lines matters.
  in.platform = models::DecodeRecordText(in.quote.mbcontent, platform).value();
  in.product.id = 7;
  in.product.goods_title = "新款帽子";
  in.product.english_title = "New hat";
  in.product.newxinghao = "88";
  in.product.newxinghaonick = "nick";
  in.product.single_shunxu = "1#2#3";
  // Counts from 1 so that position 3 in an order such as "1#2#3" is p3.jpg. The three lists stay
  // parallel, one entry per photo.
  for (int i = 1; i <= 5; ++i) {
    in.photos.full.push_back(Photo(i));
    in.photos.stored.push_back("p" + std::to_string(i) + ".jpg");
    in.photos.sizes.push_back("800|800");
  }
  return in;
}

// The input with this carousel order applied.
inline void SetCarousel(ListingInput& in, const std::string& lunbo) {
  // The order text and the carousel derived from it are set together so they cannot disagree.
  in.product.lunbo_shunxu = lunbo;
  in.carousel = ApplyCarouselRule(lunbo, in.photos.full);
}

// The member holds JSON as text inside the record, hence the second parse. A missing key throws.
inline nlohmann::json Inner(const nlohmann::json& record, const char* key) {
  return nlohmann::json::parse(record.at(key).get<std::string>());
}

inline Template Tpl(std::string content, std::string replaced, int imagelx = 0) {
  return Template{std::move(content), std::move(replaced), imagelx};
}

}  // namespace quvix::handlers::listing

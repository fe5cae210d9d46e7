/*
 * Carries one quote as plain values: QuoteFromRow copies the text and integer columns of a
 * database row by name into a Quote that keeps no link to the parsing of its contents.
 */
#pragma once
// The fa_quote row as the publish worker reads it back.
#include <cstdint>
#include <string>

#include "platform/db.h"

namespace quvix::models {

// Members carry the names of their columns and start at zero or empty.
struct Quote {
  int64_t shop_id = 0;
  std::string quote_id;
  std::string product_id;
  std::string optionvalue;
  std::string category_id;
  std::string product_title;
  std::string fullcid;
  std::string product_origin;
  std::string attributesdata;
  std::string mainproductskuspec;
  std::string variationliststr;
  int64_t chima_num = 0;
  std::string packageimglist;
  int64_t package_shape = 0;
  int64_t package_type = 0;
  int64_t personalization_switch = 0;
  int64_t category_type = 0;
  std::string mbcontent;
  std::string chima;
  std::string productsemimanagedreq;
  std::string inventoryregion;
  std::string sizetemplateids;
  std::string size_charts;
  std::string description;
  std::string video_url;
  std::string bz;
  std::string goods_model;
};

Quote QuoteFromRow(const platform::Row& row);

}  // namespace quvix::models

#pragma once
// Pulls a quote reference (an ERP product used as the model of new listings) into the quote store.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "command/context.h"
#include "platform/db.h"

namespace quvix::tools {

struct QuotePullResult {
  int code = -1;  // 1 success, -1 failure
  std::string message;
  int64_t skunum = 0;  // variants of the quote
};

QuotePullResult Pullquote(const command::Context& ctx, const std::string& quote_id, int64_t shop_id,
                          const std::string& cookie, int shop_type);
QuotePullResult Pullquote_smt_quantuo(const command::Context& ctx, const std::string& quote_id, int64_t shop_id,
                                      const std::string& cookie, int shop_type);
QuotePullResult Pullquote_shen(const command::Context& ctx, const std::string& quote_id, int64_t shop_id,
                               const std::string& cookie, int shop_type);
QuotePullResult Pullquote_tiktok_partsite(const command::Context& ctx, const std::string& quote_id, int64_t shop_id,
                                          const std::string& cookie, int shop_type);
QuotePullResult Pullquote_tiktok_quantuo(const command::Context& ctx, const std::string& quote_id, int64_t shop_id,
                                         const std::string& cookie, int shop_type);
QuotePullResult Pullquote_mkd_quanqiu(const command::Context& ctx, const std::string& quote_id, int64_t shop_id,
                                      const std::string& cookie, int shop_type);
QuotePullResult Pullquote_xp_quantuo(const command::Context& ctx, const std::string& quote_id, int64_t shop_id,
                                     const std::string& cookie, int shop_type);
QuotePullResult Pullquote_oz_quantuo(const command::Context& ctx, const std::string& quote_id, int64_t shop_id,
                                     const std::string& cookie, int shop_type);

// Draft-box quote templates (draft templates of the quote kind). Message "success" when stored.
struct ProductDraftResult {
  std::string Message;
  std::string ResultData;
  bool ok() const { return Message == "success"; }
};

struct DraftQuoteArgs {
  std::string quote_id;
  int64_t shop_id = 0;
  std::string cookie;
  int shop_type = 0;
  std::string template_name;
  std::string method_name;
  std::string size_str;      // AliExpress only
  std::string goods_price;   // AliExpress only
  std::string size_mapping;  // AliExpress only
};

ProductDraftResult Pullquote_temu(const command::Context& ctx, const DraftQuoteArgs& args);
ProductDraftResult Pullquote_local(const command::Context& ctx, const DraftQuoteArgs& args);
ProductDraftResult Pullquote_smt(const command::Context& ctx, const DraftQuoteArgs& args);

// The first steps every quote read shares: GET <path>?id=<quote id> with the shop cookie, the
// not-found test (also the HTML error page when `home_page_is_missing`) and decoding the body.
enum class EditDataFailure { Transport, NotFound, Undecodable };
struct EditData {
  std::optional<EditDataFailure> failure;
  std::string detail;   // the transport or decoder error
  nlohmann::json body;  // the decoded object on success
};
EditData FetchQuoteEditData(const command::Context& ctx, const std::string& cookie, const std::string& path,
                            const std::string& quote_id, const char* tag, bool home_page_is_missing = false);

// The puller of a shop type.
QuotePullResult PullQuoteForShopType(const command::Context& ctx, const std::string& quote_id, int64_t shop_id,
                                     const std::string& cookie, int shop_type);

// The quote columns a pull of this shop type writes from the decoded edit data (mbcontent
// included), as the publish worker reads them back.
platform::Row QuoteRowFromEditData(int shop_type, const nlohmann::json& body);

}  // namespace quvix::tools

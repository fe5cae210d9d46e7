#pragma once
// The ERP's draft box as the fake ERP serves it: the draft list of each shop type, each draft's
// full data, AliExpress category attributes, category history, size and product templates.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace quvix::fakes {

enum class DraftListReply {
  Normal,
  CodeError,  // {"code":1,...}
  Broken,     // not JSON
  Empty,      // totalSize as set, but an empty list
};

class DraftDesk {
 public:
  // Routes on the fake ERP's server.
  void Install(httplib::Server& server);

  // Drafts 1 … count with ids first_id, first_id+1, …, each with a generated full data body over
  // 500 bytes. source_url is given to every draft (AliExpress Choice keeps only product pages).
  void SetDrafts(int count, int64_t first_id = 880000001,
                 const std::string& source_url = "https://www.aliexpress.com/item/1.html");
  // Every page after the first also repeats the last `overlap` drafts of the page before it.
  void SetOverlap(int overlap);
  // The totalSize every list answer claims, whatever the box holds (nothing: the box's size).
  void SetClaimedTotal(std::optional<int64_t> total);
  void SetListReply(DraftListReply reply);
  // The full data of one draft (any edit.json path); overrides the generated body.
  void SetDraftBody(const std::string& goods_id, std::string body);
  void SetAttributes(int64_t category_id, std::string body);
  // Categories the shop has used; the named one's size-template request answers code 1.
  void SetCategories(const std::vector<int64_t>& ids, int64_t failing = -1);
  void SetSizeTemplates(int64_t category_id, nlohmann::json list);
  void SetProductTemplates(nlohmann::json list);

  // Draft ids read through edit.json, in arrival order.
  std::vector<std::string> reads() const;
  // pageList forms received (decoded), in arrival order.
  std::vector<std::multimap<std::string, std::string>> list_forms() const;

  static std::string DraftBody(const std::string& goods_id);
  // The full data the edit.json pages answer for a draft id (recorded as a read); none for ids
  // that are neither listed nor set.
  std::optional<std::string> Read(const std::string& goods_id);

 private:
  void List(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mutex_;
  std::vector<nlohmann::json> drafts_;
  int overlap_ = 0;
  std::optional<int64_t> claimed_total_;
  DraftListReply reply_ = DraftListReply::Normal;
  std::map<std::string, std::string> bodies_;
  std::set<std::string> listed_ids_;
  std::map<int64_t, std::string> attributes_;
  std::vector<int64_t> categories_;
  int64_t failing_category_ = -1;
  std::map<int64_t, nlohmann::json> size_templates_;
  nlohmann::json product_templates_ = nlohmann::json::array();
  std::vector<std::string> reads_;
  std::vector<std::multimap<std::string, std::string>> list_forms_;
};

}  // namespace quvix::fakes

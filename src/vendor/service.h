#pragma once
// The vendor service's requests, answered the same way in the program (endpoints.vendor:
// builtin) and by the quvix_vendor server: template application by recipe and the AI catalogue.
#include <string>
#include <string_view>

#include "vendor/catalogue.h"

namespace quvix::vendor {

// The setting value that routes vendor calls in process.
inline constexpr std::string_view kBuiltIn = "builtin";

struct VendorAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json; charset=utf-8";
};

// One request: its path (no query) and body. A refused draft is a 200 answer whose body names
// "ThrowableError" and the reason, so the caller's rule refuses it and keeps the reason.
VendorAnswer AnswerVendorRequest(const Catalogue& catalogue, std::string_view path, std::string_view body);

// The same in process, with the catalogue read once from `catalogue_file` (the built-in one
// when empty or unreadable; why is logged).
VendorAnswer AnswerBuiltIn(const std::string& catalogue_file, std::string_view path, std::string_view body);

}  // namespace quvix::vendor

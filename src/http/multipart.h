#pragma once
// A multipart/form-data body built in one piece from parts already in memory: a small upload
// leaves in one write with its headers, and nothing is read from disk again after the caller
// checked it.
#include <functional>
#include <string>
#include <vector>

#include "platform/http_client.h"

namespace quvix::platform {

struct MultipartBody {
  std::string content_type;  // "multipart/form-data; boundary=…", for the request's header
  std::string bytes;
};

// Names and file names are escaped as browsers do (", CR and LF as %22, %0D, %0A). The boundary
// is the first one `boundaries` gives that occurs nowhere in the parts, so no content can end a
// part early or forge another.
MultipartBody EncodeMultipart(const std::vector<MultipartField>& fields,
                              const std::function<std::string()>& boundaries);

// The same with random boundaries.
MultipartBody EncodeMultipart(const std::vector<MultipartField>& fields);

}  // namespace quvix::platform

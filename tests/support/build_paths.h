#pragma once
// Where this build's sources and programs live. Only build_paths.cpp is compiled with them, so
// every other test file is the same whatever folder the tree was cloned to, and a compiler
// cache serves it from one clone to the next.
#include <string>

namespace quvix::testing {

// The source tree (fixtures, schema, test config).
const std::string& SourceDir();
// The built programs the integration tests start.
const std::string& ServerBinary();
const std::string& VendorBinary();

}  // namespace quvix::testing

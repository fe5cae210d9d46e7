/*
 * Hands out compile-time path macros as strings, each a function-local static built on first call
 * and kept until exit.
 */
#include "support/build_paths.h"

namespace quvix::testing {

const std::string& SourceDir() {
  static const std::string dir = QUVIX_SOURCE_DIR;
  return dir;
}

const std::string& ServerBinary() {
  static const std::string path = QUVIX_SERVER_BINARY;
  return path;
}

const std::string& VendorBinary() {
  static const std::string path = QUVIX_VENDOR_BINARY;
  return path;
}

}  // namespace quvix::testing

#pragma once
// Loading a part of the program at run time, so what only a window needs is not mapped without one.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace quvix::platform::os {

// A loaded shared module. It stays loaded until the process ends: the libraries it pulls in
// register exit handlers that must still find their code.
class SharedModule {
 public:
  // The first of `candidates` that exists is loaded; the error names each place looked at.
  static Result<SharedModule> Load(const std::vector<std::filesystem::path>& candidates);

  // The address of an exported C symbol, or null.
  void* Symbol(const std::string& name) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  SharedModule(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  void* handle_;
  std::filesystem::path path_;
};

}  // namespace quvix::platform::os

#pragma once
// Loading a part of the program at run time, so what only a window, a picture or an outbound
// request needs is not mapped at every start.
#include <filesystem>
#include <string>
#include <utility>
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

// Where a module of ours is looked for: beside the program first (copies in folders 2 to 10 carry
// it along), then the build tree, so a copy of a freshly built program still finds it.
std::vector<std::filesystem::path> ModuleCandidates(const std::string& file_name);

// The table of functions a module exports through its entry `symbol` (an extern "C" function
// taking nothing and returning the table), or why it cannot be had; `label` names the module in
// the error.
Result<const void*> LoadModuleTable(const std::string& file_name, const std::string& symbol, const std::string& label);

// A module's table, loaded on the first call and kept for the process. `Table` names its module
// with kModuleFile, kEntrySymbol and kModuleLabel.
template <typename Table>
const Result<const Table*>& ModuleTable() {
  static const Result<const Table*> table = []() -> Result<const Table*> {
    auto loaded = LoadModuleTable(Table::kModuleFile, Table::kEntrySymbol, Table::kModuleLabel);
    if (!loaded) return loaded.failure();
    return static_cast<const Table*>(*loaded);
  }();
  return table;
}

// One call into a module returning a Result, or the reason the module is missing.
template <typename Table, typename Call>
auto WithModule(Call call) -> decltype(call(std::declval<const Table&>())) {
  const auto& table = ModuleTable<Table>();
  if (!table) return table.failure();
  return call(**table);
}

}  // namespace quvix::platform::os

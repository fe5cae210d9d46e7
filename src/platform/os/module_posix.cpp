// SharedModule over dlopen.
#include <dlfcn.h>

#include <string_view>

#include "build_id.h"
#include "platform/os/module.h"
#include "platform/os/process.h"

namespace quvix::platform::os {

// A candidate that exists but will not load does not end the search: its reason is noted and the
// next one is tried.
Result<SharedModule> SharedModule::Load(const std::vector<std::filesystem::path>& candidates) {
  std::string looked;
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) {
      // With `ec` given, a path that cannot be examined counts as absent instead of throwing.
      looked += "\n  " + candidate.string() + ": 不存在";
      continue;
    }
    // RTLD_NODELETE: never unmapped, even by a stray dlclose.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle) return SharedModule(handle, candidate);
    // Read once and kept, since dlerror clears its message when it is called.
    const char* why = dlerror();
    looked += "\n  " + candidate.string() + ": " + (why ? why : "无法加载");
  }
  return Fail(ErrorKind::Transient, "无法加载模块:" + looked);
}

std::vector<std::filesystem::path> ModuleCandidates(const std::string& file_name) {
  std::vector<std::filesystem::path> candidates;
  if (auto executable = ExecutablePath()) candidates.push_back(executable->parent_path() / file_name);
#ifdef QUVIX_MODULE_BUILD_DIR
  candidates.push_back(std::filesystem::path(QUVIX_MODULE_BUILD_DIR) / file_name);
#endif
  return candidates;
}

Result<const void*> LoadModuleTable(const std::string& file_name, const std::string& symbol, const std::string& label) {
  auto module = SharedModule::Load(ModuleCandidates(file_name));
  if (!module) return Prefixed(label + "不可用: ", module.failure());
  auto build_id = reinterpret_cast<const char* (*)()>(module->Symbol("quvix_module_build_id"));
  // Checked before the entry is called: the caller casts the table to its own struct, whose layout
  // must match. A module without the id symbol is refused like one with another id.
  if (!build_id || std::string_view(build_id()) != QUVIX_BUILD_ID)
    return Fail(label + "不可用: " + module->path().string() + " 与本程序不是同一版本,请重新安装");
  auto entry = reinterpret_cast<const void* (*)()>(module->Symbol(symbol));
  const void* table = entry ? entry() : nullptr;
  if (!table) return Fail(ErrorKind::Transient, label + "不可用: " + module->path().string() + " 不完整");
  // The table outlives `module`, which holds a plain handle and never closes it.
  return table;
}

// dlsym also searches the libraries the module depends on.
void* SharedModule::Symbol(const std::string& name) const { return dlsym(handle_, name.c_str()); }

}  // namespace quvix::platform::os

// SharedModule over dlopen.
#include <dlfcn.h>

#include "platform/os/module.h"

namespace quvix::platform::os {

Result<SharedModule> SharedModule::Load(const std::vector<std::filesystem::path>& candidates) {
  std::string looked;
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) {
      looked += "\n  " + candidate.string() + ": 不存在";
      continue;
    }
    // RTLD_NODELETE: never unmapped, even by a stray dlclose.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle) return SharedModule(handle, candidate);
    const char* why = dlerror();
    looked += "\n  " + candidate.string() + ": " + (why ? why : "无法加载");
  }
  return Fail("无法加载模块:" + looked);
}

void* SharedModule::Symbol(const std::string& name) const { return dlsym(handle_, name.c_str()); }

}  // namespace quvix::platform::os

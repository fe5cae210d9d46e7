#include "main/app.h"

namespace quvix::app {

void RegisterAllMethods(App& app, platform::MethodRegistry& registry) {
  RegisterShellMethods(app, registry);
  RegisterShopMethods(app, registry);
}

}  // namespace quvix::app

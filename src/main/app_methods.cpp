// One place that puts every screen's bound methods into the registry the local API serves.
#include "main/app.h"

namespace quvix::app {

void AddMethods(App& app, platform::MethodRegistry& registry,
                std::initializer_list<std::pair<const char*, AppMethod>> methods) {
  // The lambda holds app by reference, so app must outlive the registry. The method is copied into
  // it, because the initializer list is gone once this call returns.
  for (const auto& [name, method] : methods)
    registry.Add(name, [&app, method = method](const platform::MethodArgs& args) { return method(app, args); });
}

// A screen's methods enter the registry through its call here; a new screen needs its own line.
void RegisterAllMethods(App& app, platform::MethodRegistry& registry) {
  RegisterShellMethods(app, registry);
  RegisterShopMethods(app, registry);
  RegisterUploadSettingsMethods(app, registry);
  RegisterQueueControlMethods(app, registry);
  RegisterQuoteMethods(app, registry);
  RegisterTemplateMethods(app, registry);
  RegisterLocalUploadMethods(app, registry);
  RegisterAlbumMethods(app, registry);
  RegisterDraftBoxMethods(app, registry);
  RegisterDraftTemplateMethods(app, registry);
  RegisterAiModelMethods(app, registry);
  RegisterAiTitleMethods(app, registry);
  RegisterAiImageMethods(app, registry);
}

}  // namespace quvix::app

#pragma once
// The application object the page calls. Each screen's bound methods live in a file of their own
// and are added to the registry by a Register…Methods function.
#include <initializer_list>
#include <string>
#include <utility>

#include "command/context.h"
#include "platform/http_server.h"

namespace quvix::app {

struct App {
  command::Context& ctx;
  std::string ssePort;  // the progress-event port as decimal text
  int Showlocalup = 1;
  int Showyunup = 1;
  int Showtitle = 1;
  int Showimage = 1;
};

using AppMethod = nlohmann::ordered_json (*)(App&, const platform::MethodArgs&);
// Binds each function to the app under its method name.
void AddMethods(App& app, platform::MethodRegistry& registry,
                std::initializer_list<std::pair<const char*, AppMethod>> methods);

// GetSSEPort, GetHidenStatus, ExecuteSQL.
void RegisterShellMethods(App& app, platform::MethodRegistry& registry);
// AddShop, FetchShopList, SaveShopInfoData, SaveShopCkData, UpdateShopUsedStatus, DeleteShop, LoadShopData.
void RegisterShopMethods(App& app, platform::MethodRegistry& registry);
// SaveLocalUploadSettings, SaveUploadSettings_yun, LoadLocalUploadSettings, LoadLastPublicData.
void RegisterUploadSettingsMethods(App& app, platform::MethodRegistry& registry);
// CancelLocalUpTask, PauselLocalUpTask, ResumeLocalUpTask, LoadQueStatusData.
void RegisterQueueControlMethods(App& app, platform::MethodRegistry& registry);
// DoPullQuote.
void RegisterQuoteMethods(App& app, platform::MethodRegistry& registry);
// The replacement-template tabs and the fixed-image library: lists, edits and imports from a quote.
void RegisterTemplateMethods(App& app, platform::MethodRegistry& registry);
// PublicProduct and the failed-task list: FetchList_error_order_localup, Export_error_order,
// ExportFaildTask, Public_error_data_localup, DeleteList_product_localup, ClearLocal.
void RegisterLocalUploadMethods(App& app, platform::MethodRegistry& registry);
// ClearYunduanImage.
void RegisterAlbumMethods(App& app, platform::MethodRegistry& registry);
// The draft box: PullGoodsNum_draft, PullGoodsList_draft, FetchList_order_draft, the deletes and
// the three actions that feed the draft worker.
void RegisterDraftBoxMethods(App& app, platform::MethodRegistry& registry);
// The draft box's size, product and quote templates and the template choice on goods.
void RegisterDraftTemplateMethods(App& app, platform::MethodRegistry& registry);
// Tongbu_model_1/2, FetchList_bigmodels_select, FetchList_bigmodels_image_select,
// SaveApiKeySettings, SaveApiKeySettings_image.
void RegisterAiModelMethods(App& app, platform::MethodRegistry& registry);
// Title jobs, orders, templates and the title settings.
void RegisterAiTitleMethods(App& app, platform::MethodRegistry& registry);
// DeliverImageJob, FetchList_image_ai_order, Submit_image_order_again, Export_image_ai_order, DeleteOrder_image_ai,
// CancelCreateImageTask, SaveImageSettings, LoadImageSettings.
void RegisterAiImageMethods(App& app, platform::MethodRegistry& registry);
// Every bound method of the program.
void RegisterAllMethods(App& app, platform::MethodRegistry& registry);

}  // namespace quvix::app

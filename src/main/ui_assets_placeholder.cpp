// Served until the interface bundle is embedded.
#include "main/ui_assets.h"

namespace quvix::app {

std::map<std::string, platform::StaticFile> UiFiles() {
  return {{"/index.html",
           {"text/html; charset=utf-8", R"(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>quvix</title></head>
<body><p>quvix_server 正在运行。</p></body></html>
)"}}};
}

}  // namespace quvix::app

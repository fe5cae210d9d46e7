#pragma once
// Served at "/" until the interface bundle is embedded.
namespace quvix::app {
inline constexpr const char* kPlaceholderPage = R"(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>quvix</title></head>
<body><p>quvix_server 正在运行。</p></body></html>
)";
}  // namespace quvix::app

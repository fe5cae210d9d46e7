// Serves the results list's thumbnails from the pictures the image worker recorded.
#include "main/image_route.h"

#include <httplib.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "platform/image.h"
#include "tools/image_jobs.h"

namespace quvix::app {

namespace {

void NotFound(httplib::Response& res, const char* message) {
  res.status = 404;
  res.set_content(nlohmann::json{{"status", -1}, {"message", message}}.dump(), "application/json; charset=utf-8");
}

}  // namespace

void InstallImageRoute(httplib::Server& server, const command::Context& ctx) {
  // At most 18 digits match, so the largest id, 999999999999999999, fits int64_t and std::stoll
  // cannot overflow. The handler keeps a reference to ctx, which must outlive the server's routes.
  server.Get(R"(/api/image/(\d{1,18})/thumb)", [&ctx](const httplib::Request& req, httplib::Response& res) {
    const int64_t id = std::stoll(req.matches[1].str());
    auto picture = tools::OrderPicture(ctx, id);
    // The result has two layers: a failed lookup ends here and is logged, while a lookup that
    // worked but found no picture is answered below without a log line.
    if (!picture) {
      spdlog::error("[AIIMAGE]---读取订单图片失败--id={}--{}", id, picture.error());
      return NotFound(res, "读取订单失败");
    }
    if (!picture->has_value()) return NotFound(res, "图片不存在");
    auto thumb = platform::ThumbnailJpeg(**picture, kThumbSide);
    if (!thumb) return NotFound(res, "图片无法读取");
    // Keeps clients from storing the thumbnail, so a later view asks again.
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(*thumb), "image/jpeg");
  });
}

}  // namespace quvix::app

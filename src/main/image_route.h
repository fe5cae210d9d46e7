#pragma once
// The small picture of a finished AI image order, for the results list: looked up by order id
// only (never by a path from the request), under /api/ so it needs the API's token header.
#include "command/context.h"

namespace httplib {
class Server;
}

namespace quvix::app {

// GET /api/image/<order id>/thumb: a JPEG at most kThumbSide pixels on its longer side.
inline constexpr int kThumbSide = 160;
void InstallImageRoute(httplib::Server& server, const command::Context& ctx);

}  // namespace quvix::app

#pragma once
// The interface bundle, compiled into the program and served from memory.
#include <map>
#include <string>

#include "platform/http_server.h"

namespace quvix::app {

// Path → file; always holds "/index.html".
std::map<std::string, platform::StaticFile> UiFiles();

}  // namespace quvix::app

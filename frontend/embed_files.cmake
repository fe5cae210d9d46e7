# Turns the built interface (DIST) into a C++ file (OUT) that defines quvix::app::UiFiles():
# every file under its path from the bundle root, with a content type from its extension, and the
# name.br / name.gz the build wrote beside it as its stored compressed forms.
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(FILTER files EXCLUDE REGEX "\\.(br|gz)$")
list(SORT files)
if(NOT "index.html" IN_LIST files)
  message(FATAL_ERROR "embed_files: ${DIST}/index.html is missing")
endif()

string(REPEAT "0x..," 32 row)
set(arrays "")
set(entries "")
set(n 0)

# Appends one array to `arrays` and sets `view` to the C++ expression for its bytes ("{}" when the
# file is missing).
function(embed path view)
  if(NOT EXISTS ${path})
    set(${view} "{}" PARENT_SCOPE)
    return()
  endif()
  file(READ ${path} hex HEX)
  # 0x..-bytes, a line break every 32 of them, and a closing 0 so no array is empty.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")
  set(arrays "${arrays}const unsigned char kFile${n}[] = {\n${bytes}0x00};\n" PARENT_SCOPE)
  set(${view} "Text(kFile${n}, sizeof kFile${n} - 1)" PARENT_SCOPE)
  math(EXPR next "${n} + 1")
  set(n ${next} PARENT_SCOPE)
endfunction()

foreach(rel IN LISTS files)
  get_filename_component(ext ${rel} LAST_EXT)
  string(TOLOWER "${ext}" ext)
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".js" OR ext STREQUAL ".mjs")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ext STREQUAL ".woff2")
    set(type "font/woff2")
  elseif(ext STREQUAL ".woff")
    set(type "font/woff")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(ext STREQUAL ".png")
    set(type "image/png")
  elseif(ext STREQUAL ".ico")
    set(type "image/x-icon")
  elseif(ext STREQUAL ".json")
    set(type "application/json")
  else()
    set(type "application/octet-stream")
  endif()
  embed(${DIST}/${rel} body)
  embed(${DIST}/${rel}.br brotli)
  embed(${DIST}/${rel}.gz gzip)
  string(APPEND entries "      {\"/${rel}\", {\"${type}\", ${body}, ${brotli}, ${gzip}}},\n")
endforeach()

set(content "// Generated from the interface build by frontend/embed_files.cmake; do not edit.
#include \"main/ui_assets.h\"

namespace quvix::app {

namespace {

std::string_view Text(const unsigned char* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

${arrays}
}  // namespace

std::map<std::string, platform::StaticFile> UiFiles() {
  return {
${entries}  };
}

}  // namespace quvix::app
")
# Rewrite only on change, so an unchanged bundle compiles nothing.
file(CONFIGURE OUTPUT ${OUT} CONTENT "${content}" @ONLY)

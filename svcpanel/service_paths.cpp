// Where svcpanel finds the servers it manages: fixed names under its own folder.
#include "service_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace quvix::svcpanel {

namespace fs = std::filesystem;

ServicePaths PathsFor(const fs::path& folder) {
  ServicePaths p;
  p.folder = folder;
  p.mysql_folder = folder / "MySQL5.7.26";
  p.mysql_ini = p.mysql_folder / "my.ini";
  p.mysql_program = p.mysql_folder / "bin" / "mysqld";
  p.redis_folder = folder / "Redis-6.2.14";
  p.redis_program = p.redis_folder / "redis-server";
  return p;
}

namespace {

// generic_string() gives '/' separators on every platform (on Windows it turns
// '\' into '/'); a '\' inside a POSIX file name is a real character and stays.
std::string FolderText(const fs::path& folder) {
  std::string s = folder.generic_string();
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}

}  // namespace

std::string RewriteMyIni(std::string_view text, const fs::path& mysql_folder) {
  static constexpr std::string_view kBase = "basedir=";
  static constexpr std::string_view kData = "datadir=";
  const std::string base = FolderText(mysql_folder);
  const std::string data = FolderText(mysql_folder / "data");

  std::string out;
  out.reserve(text.size() + 256);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t eol = text.find('\n', pos);
    const std::size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
    std::size_t content_end = eol == std::string_view::npos ? text.size() : eol;
    if (content_end > pos && text[content_end - 1] == '\r') --content_end;
    const std::string_view line = text.substr(pos, content_end - pos);
    const std::string_view ending = text.substr(content_end, next - content_end);
    if (line.starts_with(kBase)) {
      out.append(kBase).append(base);
    } else if (line.starts_with(kData)) {
      out.append(kData).append(data);
    } else {
      out.append(line);
    }
    out.append(ending);
    pos = next;
  }
  return out;
}

std::optional<std::string> RewriteMyIniFile(const fs::path& ini, const fs::path& mysql_folder) {
  std::string text;
  {
    // stdio rather than iostreams: ferror() reliably reports read failures
    // such as my.ini being a folder.
    errno = 0;
    std::FILE* in = std::fopen(ini.c_str(), "rb");
    if (in == nullptr) return "cannot read " + ini.string() + ": " + std::strerror(errno);
    char chunk[8192];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) text.append(chunk, n);
    const bool failed = std::ferror(in) != 0;
    const int err = errno ? errno : EIO;
    std::fclose(in);
    if (failed) return "cannot read " + ini.string() + ": " + std::strerror(err);
  }
  const std::string rewritten = RewriteMyIni(text, mysql_folder);
  if (rewritten == text) return std::nullopt;

  // Write beside it and rename over, so a failure never leaves a half-written my.ini.
  fs::path tmp = ini;
  tmp += ".svcpanel-new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(rewritten.data(), static_cast<std::streamsize>(rewritten.size()));
    out.close();
    if (!out) {
      const int err = errno ? errno : EIO;
      std::error_code ignored;
      fs::remove(tmp, ignored);
      return "cannot write " + ini.string() + ": " + std::strerror(err);
    }
  }
  std::error_code ec;
  fs::permissions(tmp, fs::status(ini, ec).permissions(), ec);
  fs::rename(tmp, ini, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return "cannot write " + ini.string() + ": " + ec.message();
  }
  return std::nullopt;
}

}  // namespace quvix::svcpanel

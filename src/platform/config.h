#pragma once
// Start-up settings from a YAML file, read by dotted keys ("redis.default.db").
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "platform/result.h"

namespace quvix::platform {

class Config {
 public:
  Config() = default;
  // A missing file gives an empty configuration (every key at its default); a malformed one is an error.
  static Result<Config> Load(const std::filesystem::path& file);
  static Result<Config> Parse(std::string_view yaml_text);

  bool Has(std::string_view key) const;
  // A missing key, or a value of another kind, gives the fallback.
  int64_t GetInt(std::string_view key, int64_t fallback) const;
  std::string GetString(std::string_view key, std::string fallback = {}) const;
  std::vector<std::string> GetStringList(std::string_view key) const;

 private:
  YAML::Node Find(std::string_view key) const;
  YAML::Node root_;
};

}  // namespace quvix::platform

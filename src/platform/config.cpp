// Start-up settings from a YAML file, read by dotted keys ("redis.default.db").
#include "platform/config.h"

#include <fstream>
#include <sstream>

namespace quvix::platform {

// Loads YAML into one tree and answers typed lookups by walking it one key part at a time. The
// getters go through Find, so a wrong path and a wrong kind of value both end in the fallback.
Result<Config> Config::Load(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return Config{};
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail("无法读取配置文件: " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

Result<Config> Config::Parse(std::string_view yaml_text) {
  Config config;
  try {
    config.root_ = YAML::Load(std::string(yaml_text));
  } catch (const YAML::Exception& e) {
    return Fail(std::string("配置文件格式错误: ") + e.what());
  }
  return config;
}

namespace {

// Recursion instead of reassigning a Node: yaml-cpp's Node assignment rewrites the tree it points into.
YAML::Node Walk(const YAML::Node& node, std::string_view key) {
  // A path that runs through a scalar or list, or an empty document, ends here.
  if (!node.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
  size_t dot = key.find('.');
  const YAML::Node child = node[std::string(key.substr(0, dot))];
  // yaml-cpp's result for a missing key throws when asked its type; an undefined node just answers
  // no to IsScalar and IsSequence.
  if (!child.IsDefined()) return YAML::Node(YAML::NodeType::Undefined);
  if (dot == std::string_view::npos) return child;
  return Walk(child, key.substr(dot + 1));
}

}  // namespace

YAML::Node Config::Find(std::string_view key) const { return Walk(root_, key); }

bool Config::Has(std::string_view key) const { return Find(key).IsDefined(); }

int64_t Config::GetInt(std::string_view key, int64_t fallback) const {
  YAML::Node node = Find(key);
  if (!node.IsScalar()) return fallback;
  try {
    return node.as<int64_t>();
  } catch (const YAML::Exception&) {
    // Text that is no whole number, such as "abc", lands here.
    return fallback;
  }
}

std::string Config::GetString(std::string_view key, std::string fallback) const {
  YAML::Node node = Find(key);
  if (!node.IsScalar()) return fallback;
  // The text as written, so a number 8 reads as "8".
  return node.Scalar();
}

std::vector<std::string> Config::GetStringList(std::string_view key) const {
  std::vector<std::string> out;
  YAML::Node node = Find(key);
  if (!node.IsSequence()) return out;
  // Nested items are skipped: [a, {b: 1}, c] gives a and c.
  for (const auto& item : node)
    if (item.IsScalar()) out.push_back(item.Scalar());
  return out;
}

}  // namespace quvix::platform

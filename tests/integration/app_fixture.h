/*
 * Gives each test an emptied program to call by method name. The constructor points the settings
 * at the fake ERP; SetUp then builds secrets, context, app and method table one upon another and
 * clears the stored data. Tests act through Call and look at the results through Count and
 * ProgressLines. A derived fixture changes settings_ before calling this SetUp and adds its own
 * rows after it.
 */
#pragma once
// Bound methods called in-process against the test MariaDB and Redis, with the ERP faked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command/active_shop.h"
#include "command/context.h"
#include "command/recent_settings.h"
#include "fakes/fake_erp.h"
#include "integration/test_env.h"
#include "main/app.h"

namespace quvix::testing {

// Binary mode keeps line endings as they are; a file that cannot be opened gives an empty string.
inline std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class AppTest : public ::testing::Test {
 protected:
  AppTest() : erp_(), settings_(MakeSettings(erp_.origin())), db_(TestDbOptions()), kv_(TestKvOptions()) {}

  void SetUp() override {
    // The random part keeps test processes running side by side off each other's key file.
    key_file_ =
        std::filesystem::temp_directory_path() / ("quvix-app-test-" + platform::RandomToken().substr(0, 8) + ".key");
    auto box = platform::SecretBox::FromKeyFile(key_file_);
    ASSERT_TRUE(box.ok()) << box.error();
    secrets_.emplace(std::move(box).value());
    context_.emplace(command::Context{settings_, db_, kv_, *secrets_});
    app_.emplace(app::App{*context_, "8891"});
    app::RegisterAllMethods(*app_, methods_);
    ResetData();
  }

  // Empty tables and Redis database, no active shop.
  void ResetData() {
    // Also drops queued tasks, since the queue lives in the same Redis database.
    ASSERT_TRUE(kv_.Command({"FLUSHDB"}).ok());
    for (const char* table : {"fa_shop", "fa_config", "fa_size_mb", "fa_productbox", "fa_producttask"})
      ASSERT_TRUE(db_.Exec(std::string("DELETE FROM ") + table).ok());
    // The program keeps settings it read for a few seconds; tests write them behind its back.
    command::ForgetRecentSettings();
    command::TheActiveShop().Set(0, "");
  }

  void TearDown() override { std::filesystem::remove(key_file_); }

  // An unknown method fails the test but returns null JSON, so the caller can still index the
  // answer.
  nlohmann::ordered_json Call(const std::string& method, const platform::MethodArgs& args = {}) {
    const platform::BoundMethod* bound = methods_.Find(method);
    if (!bound) {
      ADD_FAILURE() << "no method " << method;
      return {};
    }
    return (*bound)(args);
  }

  // Reads one column of the first row; -1 means the query failed or gave no row, which no real
  // count can be.
  int64_t Count(const std::string& sql, const platform::Params& params = {}) {
    auto rows = db_.Query(sql, params);
    return rows && !rows->empty() ? rows->front().Int(rows->front().columns().begin()->first) : -1;
  }

  // The progress lines waiting in sse_list, oldest first.
  std::vector<std::string> ProgressLines() {
    std::vector<std::string> lines;
    auto reply = kv_.Command({"LRANGE", "sse_list", "0", "-1"});
    if (reply)
      for (const auto& e : reply->elements) lines.push_back(e.str);
    return lines;
  }

  static command::AppSettings MakeSettings(const std::string& erp_origin) {
    command::AppSettings s;
    s.endpoints.erp = erp_origin;
    s.http = {2, 5};
    s.redis = TestKvOptions();
    s.database = TestDbOptions();
    return s;
  }

  // Declaration order matters: settings_ needs the origin of erp_, and the app is destroyed before
  // the context, Redis and database it uses.
  fakes::FakeErp erp_;
  command::AppSettings settings_;
  platform::DbPool db_;
  platform::Kv kv_;
  std::filesystem::path key_file_;
  std::optional<platform::SecretBox> secrets_;
  std::optional<command::Context> context_;
  std::optional<app::App> app_;
  platform::MethodRegistry methods_;
};

}  // namespace quvix::testing

// The setup hook on a real data directory: the database is registered and the start is logged.
#include "app/setup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/log/log.h"
#include "store/db_state.h"
#include "store/sqlite.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillpost::app {
namespace {

class FakeApp : public ipc::AppHandle {
 public:
  void emit(const std::string&, const ipc::Json&) override {}
  std::string package_version() const override { return "0.0.0"; }
  std::string app_identifier() const override { return "dev.quillpost.setup-test"; }
  ipc::StateRegistry& state() override { return registry_; }

 private:
  ipc::StateRegistry registry_;
};

TEST(AppSetup, RegistersTheDatabaseAndLogsTheStart) {
  test::TempDir tmp;
  test::ScopedEnv xdg("XDG_DATA_HOME", tmp.path());
  std::vector<std::string> records;
  log::Config config;
  config.directives = {{std::nullopt, log::Level::Info}};
  config.sink = [&](std::string_view r) { records.emplace_back(r); };
  log::install(std::move(config));

  auto app = std::make_shared<FakeApp>();
  app_setup(app);
  log::install(log::Config{});

  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find(" INFO  quillpost_lib] Quillpost initialized\n"), std::string::npos)
      << records[0];
  EXPECT_TRUE(std::filesystem::exists(tmp.file("dev.quillpost.setup-test/quillpost.db")));

  auto state = app->state().get<store::DbState>();
  ASSERT_TRUE(state);
  {
    auto g = state->lock();
    store::Statement s(g, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(*s.int64(0), 5);
  }
  close_database(*app);
  EXPECT_FALSE(std::filesystem::exists(tmp.file("dev.quillpost.setup-test/quillpost.db-wal")));
}

}  // namespace
}  // namespace quillpost::app

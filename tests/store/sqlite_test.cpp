// Strict column reads and transactions of the statement helpers.
#include "store/sqlite.h"

#include <gtest/gtest.h>

namespace quillpost::store {
namespace {

// Each test gets its own private in-memory SQLite database. The raw connection stays open for the
// DbState built over it and is closed only in the destructor.
struct MemoryDb {
  MemoryDb() {
    sqlite3_open(":memory:", &db);
    state = std::make_shared<DbState>(db);
  }
  ~MemoryDb() { sqlite3_close(db); }
  sqlite3* db = nullptr;
  DbHandle state;
};

TEST(Statement, StrictReadsRefuseOtherStorageClasses) {
  MemoryDb m;
  // exec, Statement and Transaction all take this guard rather than the raw connection, so the
  // lock is held for the whole test body.
  auto g = m.state->lock();
  ASSERT_TRUE(exec(g, "CREATE TABLE t(a, b, c); INSERT INTO t VALUES ('12', 7, NULL)").ok());
  Statement s(g, "SELECT a, b, c FROM t");
  ASSERT_TRUE(s.step());
  EXPECT_FALSE(s.int64(0).ok());  // SQLite would convert '12' silently
  EXPECT_EQ(*s.text(0), "12");
  EXPECT_FALSE(s.text(1).ok());
  EXPECT_EQ(*s.int64(1), 7);
  // A NULL column reads as an empty optional through optional_int64, while the strict text read
  // refuses it just as it refuses the integer 7.
  EXPECT_FALSE(s.optional_int64(2)->has_value());
  EXPECT_FALSE(s.text(2).ok());
}

TEST(Transaction, RollsBackUnlessCommitted) {
  MemoryDb m;
  auto g = m.state->lock();
  ASSERT_TRUE(exec(g, "CREATE TABLE t(a)").ok());
  {
    Transaction tx(g);
    ASSERT_TRUE(Statement(g, "INSERT INTO t VALUES (1)").run().ok());
  }
  {
    Transaction tx(g);
    ASSERT_TRUE(Statement(g, "INSERT INTO t VALUES (2)").run().ok());
    ASSERT_TRUE(tx.commit().ok());
  }
  Statement s(g, "SELECT group_concat(a) FROM t");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(*s.text(0), "2");
}

TEST(Statement, PrepareErrorCarriesSqliteMessage) {
  MemoryDb m;
  auto g = m.state->lock();
  // Preparing against a table that does not exist fails. The object still exists, reports not ok,
  // carries SQLite's own message, and a later run on it fails instead of executing.
  Statement s(g, "SELECT * FROM missing");
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.error().find("no such table"), std::string::npos);
  EXPECT_FALSE(s.run().ok());
}

}  // namespace
}  // namespace quillpost::store

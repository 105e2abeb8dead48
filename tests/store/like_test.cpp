// The connection's LIKE against SQLite's built-in one: every pattern with every value must give
// the same answer (1, 0, NULL or the same error), row by row and with a pattern bound once.
#include "store/like.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_database.h"

namespace quillpost::store {
namespace {

using namespace std::string_literals;

struct Value {
  enum Kind { kText, kBlob, kInteger, kReal, kNull } kind;
  std::string bytes;
};

Value text(std::string s) { return {Value::kText, std::move(s)}; }

void bind(sqlite3_stmt* st, int index, const Value& v) {
  switch (v.kind) {
    case Value::kText:
      sqlite3_bind_text(st, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
      break;
    case Value::kBlob:
      sqlite3_bind_blob(st, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
      break;
    case Value::kInteger:
      sqlite3_bind_int64(st, index, std::stoll(v.bytes));
      break;
    case Value::kReal:
      sqlite3_bind_double(st, index, std::stod(v.bytes));
      break;
    case Value::kNull:
      sqlite3_bind_null(st, index);
      break;
  }
}

// "1", "0", "NULL" or "error: ..." for one statement with the given values bound in order.
std::string answer(sqlite3* db, const char* sql, const std::vector<const Value*>& values) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return "prepare: "s + sqlite3_errmsg(db);
  for (std::size_t i = 0; i < values.size(); ++i) bind(st, static_cast<int>(i + 1), *values[i]);
  std::string out;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto* t = sqlite3_column_text(st, 0);
    out += (t ? reinterpret_cast<const char*>(t) : "NULL") + ";"s;
  }
  if (rc != SQLITE_DONE) out += "error: "s + sqlite3_errmsg(db);
  sqlite3_finalize(st);
  return out;
}

const std::vector<Value>& patterns() {
  static const std::vector<Value> all = {
      text("%"),
      text("%%"),
      text(""),
      text("%abc%"),
      text("%ABC%"),
      text("%%aBc%%"),
      text("%a_c%"),
      text("%a%c%"),
      text("abc"),
      text("abc%"),
      text("%abc"),
      text("%4242,%"),
      text("%entry 4242,%"),
      text("% %"),
      text("%_%"),
      text("%ä%"),
      text("%Ä%"),
      text("%@%"),
      text("%`%"),
      text("%[b]%"),
      text("%b\0c%"s),
      text("%\0%"s),
      text("%a\xC3%"),
      text("%this pattern is too long%"),
      {Value::kInteger, "42"},
      {Value::kBlob, "%b%"},
      {Value::kNull, ""},
  };
  return all;
}

const std::vector<Value>& strings() {
  static const std::vector<Value> all = {
      text(""),
      text("abc"),
      text("xxABCxx"),
      text("AbC"),
      text("ab"),
      text("a-c"),
      text("Entry 4242, about things"),
      text("entry 42424 and 4242"),
      text("ä"),
      text("Ä"),
      text("aäc"),
      text("a\xC3\xA4"
           "bc"),
      text("x\xC1\x81"
           "bc"),  // overlong form of 'A'
      text("\x80"
           "abc\xFF"),  // stray continuation and invalid bytes
      text("a b@`"),
      text("[b]"),
      text("ab\0c"s),
      text("xyz\0abc"s),
      text("abc\0"s),
      {Value::kInteger, "4242"},
      {Value::kReal, "1.5"},
      {Value::kBlob, "abc"},
      {Value::kNull, ""},
  };
  return all;
}

struct Connections {
  Connections() {
    sqlite3_open(":memory:", &builtin);
    ours = state->lock().db();
    for (sqlite3* db : {builtin, ours}) sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 20);
  }
  ~Connections() { sqlite3_close(builtin); }
  DbHandle state = test::fresh_database();  // opened like the program's, so with our like()
  sqlite3* ours = nullptr;
  sqlite3* builtin = nullptr;
};

TEST(Like, AnswersAsTheBuiltInOperatorForEveryValue) {
  Connections c;
  for (const Value& p : patterns()) {
    for (const Value& s : strings()) {
      SCOPED_TRACE("pattern '" + p.bytes + "' string '" + s.bytes + "'");
      const char* sql = "SELECT ?1 LIKE ?2";
      EXPECT_EQ(answer(c.ours, sql, {&s, &p}), answer(c.builtin, sql, {&s, &p}));
    }
  }
}

// One statement over many rows, as the entry search runs: the pattern is prepared once.
TEST(Like, PatternBoundOnceMatchesRowByRow) {
  Connections c;
  for (sqlite3* db : {c.ours, c.builtin}) {
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (s)", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const Value& s : strings()) {
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?1)", -1, &st, nullptr), SQLITE_OK);
      bind(st, 1, s);
      ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_finalize(st);
    }
  }
  for (const Value& p : patterns()) {
    SCOPED_TRACE("pattern '" + p.bytes + "'");
    const char* sql = "SELECT rowid FROM t WHERE s LIKE ?1 OR s LIKE ?1 || 'q' ORDER BY rowid";
    const std::string ours = answer(c.ours, sql, {&p});
    EXPECT_EQ(ours, answer(c.builtin, sql, {&p}));
  }
  // LIKE ... ESCAPE is left to SQLite.
  const Value p = text("%a!%c%"), s = text("xa%cx");
  EXPECT_EQ(answer(c.ours, "SELECT ?1 LIKE ?2 ESCAPE '!'", {&s, &p}), "1;");
}

}  // namespace
}  // namespace quillpost::store

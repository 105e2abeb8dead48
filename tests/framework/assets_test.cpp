// Requests under the local scheme: path rules, exact-match keys with the document as the last
// fallback, content types, and Brotli decoding on every lookup.
#include "framework/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/asset_hash.h"

namespace quillpost::framework {
namespace {

std::string compress(const std::string& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A table built the way the embedder builds one, from (key, plain content) pairs.
class TestTable {
 public:
  explicit TestTable(std::vector<std::pair<std::string, std::string>> files, bool corrupt_script = false) {
    for (auto& [key, plain] : files) {
      keys_.push_back(key);
      stored_.push_back(corrupt_script && key.ends_with(".js") ? std::string("\x1b\x7f not brotli")
                                                               : compress(plain));
    }
    std::vector<std::string_view> views(keys_.begin(), keys_.end());
    EXPECT_TRUE(find_asset_slots(views, seed_, slots_));
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      entries_.push_back(
          {keys_[i], reinterpret_cast<const std::uint8_t*>(stored_[i].data()), stored_[i].size()});
    }
  }
  AssetTable table() const { return AssetTable(entries_, slots_, seed_); }

 private:
  std::vector<std::string> keys_, stored_;
  std::vector<EmbeddedAsset> entries_;
  std::vector<std::uint32_t> slots_;
  std::uint32_t seed_ = 0;
};

const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"/assets/index-AAAA1111.css", "body{margin:0}"},
    {"/assets/index-BBBB2222.js", std::string(50000, 'x') + "console.log(1)"},
    {"/index.html", "<!doctype html><title>Quillpost</title>"},
    {"/guide.html", "guide"},
    {"/help/index.html", "help"},
};

struct Case {
  const char* request;
  const char* key;  // the asset that answers
  const char* type;
};

TEST(AssetResolution, PathRulesAndFallbacks) {
  TestTable files(kFiles);
  AssetTable table = files.table();
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index.html/", "/index.html", "text/html"},
      {"/index%2Ehtml", "/index.html", "text/html"},
      {"/index.html?theme=dark", "/index.html", "text/html"},
      {"/assets/index-BBBB2222.js", "/assets/index-BBBB2222.js", "text/javascript"},
      {"/assets/index-BBBB2222.js?q=1", "/assets/index-BBBB2222.js", "text/javascript"},
      {"/assets/index-BBBB2222.js#f", "/assets/index-BBBB2222.js", "text/javascript"},
      {"/assets/index-AAAA1111.css", "/assets/index-AAAA1111.css", "text/css"},
      {"/guide", "/guide.html", "text/html"},
      {"/help", "/help/index.html", "text/html"},
      {"/help/", "/help/index.html", "text/html"},
      // Keys match exactly: wrong case, unknown pages and missing files get the document.
      {"/INDEX.HTML", "/index.html", "text/html"},
      {"/Assets/index-BBBB2222.js", "/index.html", "text/html"},
      {"/made-up-page", "/index.html", "text/html"},
      {"/assets/missing.js", "/index.html", "text/html"},
      {"/assets/index-BBBB2222.j", "/index.html", "text/html"},
      {"?q=1", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto response = resolve_asset(table, c.request);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->key, c.key);
    EXPECT_EQ(response->content_type, c.type);
    for (const auto& [key, plain] : kFiles) {
      if (key == c.key) {
        EXPECT_EQ(response->body, plain);
      }
    }
  }
}

TEST(AssetResolution, UndecodableStreamIsAbsentAndMissingDocumentFails) {
  TestTable broken(kFiles, /*corrupt_script=*/true);
  AssetTable table = broken.table();
  EXPECT_FALSE(table.get("/assets/index-BBBB2222.js").has_value());
  EXPECT_EQ(resolve_asset(table, "/assets/index-BBBB2222.js")->key, "/index.html");

  TestTable no_document(std::vector<std::pair<std::string, std::string>>{{"/assets/a.js", "1"}});
  EXPECT_FALSE(resolve_asset(no_document.table(), "/").has_value());
  EXPECT_EQ(resolve_asset(no_document.table(), "/assets/a.js")->body, "1");
}

TEST(AssetResolution, EveryLookupDecodesAFreshCopy) {
  TestTable files(kFiles);
  AssetTable table = files.table();
  auto first = table.get("/index.html");
  auto second = table.get("/index.html");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_NE(first->data(), second->data());
  EXPECT_FALSE(table.get("index.html").has_value());
}

}  // namespace
}  // namespace quillpost::framework

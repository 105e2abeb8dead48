// Naming and placing page downloads: the page's suggested name cannot leave the folder, and an
// existing file is never chosen as the destination.
#include "framework/downloads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace quillpost::framework {
namespace {

namespace fs = std::filesystem;

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(DownloadName, IsOnePlainFileName) {
  struct Case {
    std::string suggested;
    std::string name;
  } cases[] = {
      {"quillpost-subscriptions.opml", "quillpost-subscriptions.opml"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"a/b/", "download"},
      {"..\\..\\x.opml", "x.opml"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"   ", "download"},
      {std::string("ev\0il.opml", 10), "evil.opml"},
      {"tab\there\n.opml", "tabhere.opml"},
      {" spaced name.opml ", "spaced name.opml"},
      {"a..b.opml", "a..b.opml"},
      {"Résumé.opml", "Résumé.opml"},
      {std::string(300, 'x') + ".opml", std::string(195, 'x') + ".opml"},
      // A long stem is cut before the extension, and never inside a UTF-8 letter.
      {repeat("\xC3\xA9", 150) + ".opml", repeat("\xC3\xA9", 97) + ".opml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggested);
    EXPECT_EQ(safe_download_name(c.suggested), c.name);
  }
}

TEST(DownloadName, NumbersBeforeTheExtension) {
  EXPECT_EQ(numbered_download_name("a.opml", 0), "a.opml");
  EXPECT_EQ(numbered_download_name("a.opml", 2), "a (2).opml");
  EXPECT_EQ(numbered_download_name("a.tar.gz", 1), "a.tar (1).gz");
  EXPECT_EQ(numbered_download_name("README", 1), "README (1)");
  EXPECT_EQ(numbered_download_name(".hidden", 3), ".hidden (3)");
}

TEST(DownloadFolder, XdgSettingElseHomeDownloads) {
  EXPECT_EQ(download_folder(std::string("/data/dl"), "/home/u"), fs::path("/data/dl"));
  EXPECT_EQ(download_folder(std::string("relative/dl"), "/home/u"), fs::path("/home/u/Downloads"));
  EXPECT_EQ(download_folder(std::string(), "/home/u"), fs::path("/home/u/Downloads"));
  EXPECT_EQ(download_folder(std::nullopt, "/home/u"), fs::path("/home/u/Downloads"));
}

class DownloadDestination : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillpost-downloads-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  void touch(const std::string& name) { std::ofstream(root_ / name) << "x"; }
  fs::path root_;
};

TEST_F(DownloadDestination, NeverAnExistingName) {
  struct Case {
    std::vector<std::string> existing;
    std::string suggested;
    std::string chosen;
  } cases[] = {
      {{}, "s.opml", "s.opml"},
      {{"s.opml"}, "s.opml", "s (1).opml"},
      {{"s.opml", "s (1).opml", "s (2).opml"}, "s.opml", "s (3).opml"},
      {{"s.opml", "s (2).opml"}, "s.opml", "s (1).opml"},
      {{"download"}, "../", "download (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggested + " -> " + c.chosen);
    fs::path folder = root_ / "case";
    fs::remove_all(folder);
    fs::create_directory(folder);
    for (const std::string& name : c.existing) std::ofstream(folder / name) << "x";
    auto chosen = download_destination(folder, c.suggested);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, folder / c.chosen);
  }
}

TEST_F(DownloadDestination, DanglingLinkCountsAsTaken) {
  fs::create_symlink(root_ / "nowhere", root_ / "s.opml");
  auto chosen = download_destination(root_, "s.opml");
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(*chosen, root_ / "s (1).opml");
}

TEST_F(DownloadDestination, CreatesTheFolderOrSaysWhyNot) {
  auto chosen = download_destination(root_ / "a" / "Downloads", "s.opml");
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "Downloads"));

  touch("file");
  EXPECT_FALSE(download_destination(root_ / "file", "s.opml"));
  EXPECT_FALSE(download_destination(root_ / "file" / "sub", "s.opml"));
}

}  // namespace
}  // namespace quillpost::framework

/*
 * Tests the lookup against small tables built in memory. Each file is compressed with Brotli when
 * the test runs and wrapped in an EmbeddedAssetTable, then FindAsset, PercentDecode and
 * ContentTypeFor are checked case by case. The fallback cases compare both the served key and the
 * exact debug records, in order.
 */
#include "lib/assets/asset_lookup.h"

#include <string>

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

// The buffer is sized first to the encoder's bound, then cut to the bytes actually written;
// quality 5 with window 22 gives a stream that Get decodes like the generated ones.
std::vector<std::uint8_t> Compress(std::string_view text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A page with a sub-page, a folder with its own index and a script.
class AssetLookupTest : public ::testing::Test {
 protected:
  // These vectors are declared before assets_ so that they exist when its spans are taken. Members
  // are built in declaration order, so moving these below assets_ would leave the spans over
  // unbuilt vectors.
  std::vector<std::uint8_t> about_ = Compress("about");
  std::vector<std::uint8_t> docs_ = Compress("docs");
  std::vector<std::uint8_t> script_ = Compress("script");
  std::vector<std::uint8_t> index_ = Compress("main page");
  std::vector<std::uint8_t> space_ = Compress("space");
  // Kept sorted by key, as the table requires: "/a b.txt" comes first because a space sorts below
  // 'b'.
  EmbeddedAsset assets_[5] = {
      {"/a b.txt", space_}, {"/about.html", about_}, {"/docs/index.html", docs_}, {"/index.html", index_},
      {"/js/app.js", script_},
  };
  EmbeddedAssetTable table_{assets_, {}, {}};
};

TEST_F(AssetLookupTest, RequestPathsAndFallbacks) {
  struct Case {
    std::string_view request;
    std::string_view key;
    std::vector<std::string> records;
  };
  // Each case lists the records in the order FindAsset sends them; an empty list means the first
  // candidate hit.
  const std::vector<Case> cases = {
      {"/", "/index.html", {}},
      {"", "/index.html", {}},
      {"/index.html", "/index.html", {}},
      {"/index.html/", "/index.html", {}},
      {"/js/app.js", "/js/app.js", {}},
      {"/js//./app.js", "/js/app.js", {}},
      {"/a%20b.txt", "/a b.txt", {}},
      {"/about", "/about.html", {"Asset `about` not found; fallback to about.html"}},
      {"/docs/", "/docs/index.html",
       {"Asset `docs` not found; fallback to docs.html", "Asset `docs` not found; fallback to docs/index.html"}},
      {"/INDEX.HTML",
       "/index.html",
       {"Asset `INDEX.HTML` not found; fallback to INDEX.HTML.html",
        "Asset `INDEX.HTML` not found; fallback to INDEX.HTML/index.html",
        "Asset `INDEX.HTML` not found; fallback to index.html"}},
      {"/settings",
       "/index.html",
       {"Asset `settings` not found; fallback to settings.html",
        "Asset `settings` not found; fallback to settings/index.html",
        "Asset `settings` not found; fallback to index.html"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> records;
    // A fresh record list for each request keeps one case's fallbacks out of the next.
    const auto found = FindAsset(table_, c.request, [&](std::string_view record) { records.emplace_back(record); });
    ASSERT_TRUE(found.has_value()) << c.request << ": " << found.error();
    EXPECT_EQ(found->key, c.key) << c.request;
    EXPECT_EQ(records, c.records) << c.request;
  }
  // An empty debug function is allowed here. The path misses the three earlier candidates and gets
  // the main page, typed as HTML.
  const auto main_page = FindAsset(table_, "/nowhere/at/all", nullptr);
  ASSERT_TRUE(main_page.has_value());
  EXPECT_EQ(Text(main_page->bytes), "main page");
  EXPECT_EQ(main_page->content_type, "text/html; charset=utf-8");
}

// Without /index.html the last fallback also misses, so all three records are sent before the call
// fails. "%2F" is decoded first, so the error reads "missing/page".
TEST(AssetLookupErrorTest, NoIndexPageFails) {
  const auto script = Compress("script");
  const EmbeddedAsset assets[] = {{"/app.js", script}};
  const EmbeddedAssetTable table(assets, {}, {});
  std::vector<std::string> records;
  const auto found = FindAsset(table, "/missing%2Fpage", [&](std::string_view r) { records.emplace_back(r); });
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), "asset not found: missing/page");
  EXPECT_EQ(records.size(), 3u);
  // "/" becomes "index.html" before the lookup, so that is the name the error gives.
  EXPECT_EQ(FindAsset(table, "/", nullptr).error(), "asset not found: index.html");
}

TEST(AssetLookupPageTextTest, PagesAreWellFormedUtf8ScriptsUnchanged) {
  // 0xff is never valid UTF-8. The page gets U+FFFD (EF BF BD) in its place, while the script's
  // bytes come back untouched.
  const auto page = Compress("<p>\xff</p>");
  const auto script = Compress("x\xff");
  const EmbeddedAsset assets[] = {{"/app.js", script}, {"/index.html", page}};
  const EmbeddedAssetTable table(assets, {}, {});
  EXPECT_EQ(Text(FindAsset(table, "/", nullptr)->bytes), "<p>\xEF\xBF\xBD</p>");
  EXPECT_EQ(Text(FindAsset(table, "/app.js", nullptr)->bytes), "x\xff");
}

TEST(PercentDecodeTest, EscapesAndInvalidUtf8) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain", "plain"},
      {"%41%62c", "Abc"},
      {"%e6%97%a5.txt", "\xE6\x97\xA5.txt"},  // a valid three-byte sequence
      {"100%", "100%"},                       // malformed escapes stay as written
      {"%zz%4", "%zz%4"},
      {"%ff", "\xEF\xBF\xBD"},
      {"%e6%97", "\xEF\xBF\xBD"},           // a truncated sequence is one replacement
      {"%c0%af", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong form: each byte replaced
      {"%ed%a0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"a%f0%9f%98%80b", "a\xF0\x9F\x98\x80" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentDecode(c.in), c.out) << c.in;
}

TEST(ContentTypeTest, ByExtension) {
  const struct {
    std::string_view key;
    std::string_view type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/_app/x.CSS", "text/css"},
      {"/_app/a.b.js", "text/javascript"},
      {"/_app/version.json", "application/json"},
      {"/robots.txt", "text/plain"},
      {"/icon.png", "image/png"},
      {"/logo.svg", "image/svg+xml"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  // "x.CSS" checks case folding, "a.b.js" checks the last dot, and "/dir.d/file" checks a dot
  // inside a directory name.
  for (const auto& c : cases) EXPECT_EQ(ContentTypeFor(c.key), c.type) << c.key;
}

}  // namespace
}  // namespace quillmere

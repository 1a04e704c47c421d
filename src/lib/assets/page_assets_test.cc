// Checks the generated table against the page build folder it was made from.
#include "lib/assets/page_assets.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "lib/assets/asset_lookup.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// The page build folder, given as a macro at compile time, whose files the generated table is
// compared with.
const fs::path kPageDir = QUILLMERE_PAGE_DIR;

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> PageKeys() {
  std::set<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(kPageDir)) {
    // Keys are formed like the table's, with a leading "/" and forward slashes whatever the
    // platform's separator.
    if (entry.is_regular_file()) keys.insert("/" + entry.path().lexically_relative(kPageDir).generic_string());
  }
  return keys;
}

TEST(PageAssetsTest, EveryFileIsStoredAndDecodesToItsBytes) {
  const EmbeddedAssetTable table = EmbeddedPageAssets();
  std::set<std::string> stored;
  for (const EmbeddedAsset& asset : table.assets()) {
    stored.emplace(asset.key);
    // Stream header: window bits 22 ((22 - 17) << 1 | 1 in the low four bits).
    ASSERT_FALSE(asset.brotli.empty()) << asset.key;
    EXPECT_EQ(asset.brotli[0] & 0x0F, 0x0B) << asset.key;
    const auto decoded = table.Get(asset.key);
    ASSERT_TRUE(decoded.has_value()) << asset.key;
    // substr(1) drops the leading "/" so the key joins under kPageDir; with std::filesystem, an
    // absolute right-hand path would replace kPageDir entirely.
    EXPECT_EQ(*decoded, ReadBytes(kPageDir / asset.key.substr(1))) << asset.key;
  }
  // Equal sets mean every file in the folder is stored and nothing else is.
  EXPECT_EQ(stored, PageKeys());
  EXPECT_TRUE(stored.contains("/index.html"));
}

TEST(PageAssetsTest, ScriptHashesAreTheDigestsOfTheScripts) {
  // An independent digest: Python's hashlib over the files in the page folder.
  const std::string listing = testing::Shell(kPageDir, R"(python3 -c '
import base64, hashlib, pathlib
for p in sorted(pathlib.Path(".").rglob("*.js")):
    if p.is_file():
        print("'"'"'sha256-" + base64.b64encode(hashlib.sha256(p.read_bytes()).digest()).decode() + "'"'"'")
')");
  std::multiset<std::string> expected;
  size_t start = 0;
  // Splits the script's output on newlines; any text after the final newline is not collected.
  for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
    expected.insert(listing.substr(start, end - start));
  }
  const EmbeddedAssetTable table = EmbeddedPageAssets();
  std::multiset<std::string> stored;
  for (const std::string_view hash : table.ScriptHashes("/index.html")) {
    // 53 is two quotes, plus the 7 characters of "sha256-", plus the 44 base64 characters of a
    // 32-byte digest.
    EXPECT_EQ(hash.size(), 53u) << hash;
    stored.emplace(hash);
  }
  // These are multisets, so two scripts with identical bytes must appear twice on both sides.
  EXPECT_EQ(stored, expected);
}

TEST(PageAssetsTest, MainPageAnswersTheRootAndUnknownPaths) {
  const EmbeddedAssetTable table = EmbeddedPageAssets();
  const auto index = table.Get("/index.html");
  ASSERT_TRUE(index.has_value());
  // Each request either names index.html after trimming or falls back to it; "/INDEX.HTML" falls
  // back because keys match case-sensitively.
  for (const char* request : {"/", "", "/index.html/", "/no/such/page", "/INDEX.HTML"}) {
    const auto found = FindAsset(table, request, nullptr);
    ASSERT_TRUE(found.has_value()) << request;
    EXPECT_EQ(found->key, "/index.html") << request;
    EXPECT_EQ(found->bytes, *index) << request;
  }
}

}  // namespace
}  // namespace quillmere

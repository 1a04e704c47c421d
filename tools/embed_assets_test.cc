// Runs the generator over a small page folder and reads the streams back out
// of the source it writes.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/assets/embedded_asset_table.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

// The bytes of the array that follows the "// <key>" line of the generated source.
std::vector<std::uint8_t> StreamOf(const std::string& source, const std::string& key) {
  std::vector<std::uint8_t> bytes;
  const size_t line = source.find("// " + key + "\n");
  if (line == std::string::npos) return bytes;
  const size_t open = source.find('{', line);
  const size_t close = source.find('}', open);
  size_t at = open + 1;
  while (true) {
    const size_t digit = source.find_first_of("0123456789", at);
    if (digit == std::string::npos || digit > close) break;
    size_t length = 0;
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(source.substr(digit), &length)));
    at = digit + length;
  }
  return bytes;
}

TEST(EmbedAssetsTest, EveryStreamHasA22BitWindowAndDecodes) {
  const struct {
    std::string_view key;
    std::string content;
  } cases[] = {
      {"/empty.txt", ""},
      {"/one.txt", "x"},
      {"/index.html", "<!doctype html><p>" + std::string(3000, 'q') + "</p>"},
      {"/js/app.js", "export const a = 1;\n"},
  };
  testing::TempDir page;
  for (const auto& c : cases) page.WriteFile(c.key.substr(1), c.content);
  testing::TempDir out;
  testing::Shell(out.path(), "'" EMBED_ASSETS "' '" + page.path().string() + "' page_assets.cc");
  const std::string source = out.ReadFile("page_assets.cc");

  for (const auto& c : cases) {
    const std::vector<std::uint8_t> stream = StreamOf(source, std::string(c.key));
    ASSERT_FALSE(stream.empty()) << c.key;
    // Window bits 22: (22 - 17) << 1 | 1 in the low four bits of the first byte.
    EXPECT_EQ(stream[0] & 0x0F, 0x0B) << c.key;
    const EmbeddedAsset asset[] = {{c.key, stream}};
    const auto decoded = EmbeddedAssetTable(asset, {}, {}).Get(c.key);
    ASSERT_TRUE(decoded.has_value()) << c.key;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.content) << c.key;
  }
}

}  // namespace
}  // namespace quillmere

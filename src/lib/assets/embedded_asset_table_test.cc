/*
 * Tests EmbeddedAssetTable over streams compressed when the test runs. It covers exact-key lookup,
 * decoding of empty, large and stored-block data, rejection of broken streams, and how
 * ScriptHashes adds a page's own hashes to the shared list.
 */
#include "lib/assets/embedded_asset_table.h"

#include <random>
#include <string>

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& data) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, data.size(), data.data(),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

TEST(EmbeddedAssetTableTest, GetDecodesExactKeysOnly) {
  std::vector<std::uint8_t> large(100'000);
  // A repeating pattern of period 251 compresses well, yet at 100,000 bytes it outgrows the
  // 4096-byte first buffer several times.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7 % 251);
  // Random bytes do not compress; the encoder stores them as an uncompressed meta-block.
  std::vector<std::uint8_t> marker(65);
  // The fixed seed keeps the bytes, and so the stored meta-block, the same on every run.
  std::mt19937 random(42);
  for (auto& byte : marker) byte = static_cast<std::uint8_t>(random());

  const std::vector<std::uint8_t> empty;
  // An empty input still yields a valid stream, which must decode to an empty vector and not to
  // nothing.
  const auto empty_stream = Compress(empty);
  const auto index_stream = Compress(Bytes("<p>hello</p>"));
  const auto large_stream = Compress(large);
  const auto marker_stream = Compress(marker);
  ASSERT_GT(marker_stream.size(), marker.size());  // stored, not compressed
  // Sorted by key, as Get's binary search needs.
  const EmbeddedAsset assets[] = {
      {"/empty.txt", empty_stream},
      {"/index.html", index_stream},
      {"/large.bin", large_stream},
      {"/marker.js", marker_stream},
  };
  const EmbeddedAssetTable table(assets, {}, {});

  EXPECT_EQ(table.Get("/empty.txt"), empty);
  EXPECT_EQ(table.Get("/index.html"), Bytes("<p>hello</p>"));
  EXPECT_EQ(table.Get("/large.bin"), large);
  EXPECT_EQ(table.Get("/marker.js"), marker);
  // Each key differs from a stored one by its leading slash, its case, a suffix or a trailing
  // slash, or is empty or the bare root.
  for (const char* missing : {"index.html", "/INDEX.HTML", "/index.htm", "/index.html/", "", "/"}) {
    EXPECT_FALSE(table.Get(missing).has_value()) << missing;
  }
}

TEST(EmbeddedAssetTableTest, BrokenStreamsGiveNothing) {
  const auto good = Compress(Bytes(std::string(5000, 'x') + "end"));
  // Cutting two bytes leaves the decoder still wanting input, and one extra zero after the end
  // leaves input unread; both must fail.
  const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 2);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff};
  const std::vector<std::uint8_t> nothing;
  const EmbeddedAsset assets[] = {
      {"/garbage", garbage}, {"/good", good}, {"/nothing", nothing}, {"/trailing", trailing}, {"/truncated", truncated},
  };
  const EmbeddedAssetTable table(assets, {}, {});
  EXPECT_TRUE(table.Get("/good").has_value());
  for (const char* key : {"/garbage", "/nothing", "/trailing", "/truncated"}) {
    EXPECT_FALSE(table.Get(key).has_value()) << key;
  }
}

TEST(EmbeddedAssetTableTest, ScriptHashesAddThePagesOwn) {
  const std::string_view scripts[] = {"'sha256-a'", "'sha256-b'"};
  const std::string_view extra[] = {"'sha256-c'"};
  const PageHashes pages[] = {{"/other.html", extra}};
  // No assets are needed to test hashes. "/index.html" has no entry in `pages`, so it gets only
  // the two shared hashes.
  const EmbeddedAssetTable table({}, scripts, pages);
  EXPECT_EQ(table.ScriptHashes("/index.html"), (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'"}));
  EXPECT_EQ(table.ScriptHashes("/other.html"),
            (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'", "'sha256-c'"}));
}

}  // namespace
}  // namespace quillmere

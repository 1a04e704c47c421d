/*
 * Looks files up by key in a sorted span and inflates the stored Brotli stream on each request;
 * the table holds only the three spans it was given. ScriptHashes joins the shared script hashes
 * with those listed for one page.
 */
#include "lib/assets/embedded_asset_table.h"

#include <algorithm>

#include <brotli/decode.h>

namespace quillmere {

EmbeddedAssetTable::EmbeddedAssetTable(std::span<const EmbeddedAsset> assets,
                                       std::span<const std::string_view> script_hashes,
                                       std::span<const PageHashes> page_hashes)
    : assets_(assets), script_hashes_(script_hashes), page_hashes_(page_hashes) {}

namespace {

// Decodes one whole stream; trailing bytes after its end count as corrupt.
std::optional<std::vector<std::uint8_t>> DecodeBrotli(std::span<const std::uint8_t> stream) {
  // A failed creation is reported the same way as a stream that does not decode.
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    const size_t used = out.size();
    // The buffer doubles, starting at 4096, while the decoder asks for room. For example, 100,000
    // output bytes take passes at 4096, 8192 and so on up to 131072.
    out.resize(std::max<size_t>(used * 2, 4096));
    size_t available_out = out.size() - used;
    std::uint8_t* next_out = out.data() + used;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // Trims the unused tail so `out.size()` counts the bytes produced so far, which is where the
    // next pass starts.
    out.resize(out.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Input that ends early, an empty span included, stops the loop without SUCCESS; bytes left
  // after the stream's end keep `available_in` above zero.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::Get(std::string_view key) const {
  // This binary search needs `assets_` sorted by key, and the check below rejects the nearest
  // larger key.
  const auto it = std::lower_bound(
      assets_.begin(), assets_.end(), key,
      [](const EmbeddedAsset& asset, std::string_view wanted) { return asset.key < wanted; });
  if (it == assets_.end() || it->key != key) return std::nullopt;
  return DecodeBrotli(it->brotli);
}

std::vector<std::string_view> EmbeddedAssetTable::ScriptHashes(std::string_view html_key) const {
  std::vector<std::string_view> hashes(script_hashes_.begin(), script_hashes_.end());
  for (const PageHashes& page : page_hashes_) {
    if (page.page_key == html_key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

}  // namespace quillmere

// The page's files compiled into the program: each stored as one Brotli
// stream under its key ("/index.html"), with the hash texts of the scripts.
// Free of GTK and WebKit; the host serves the page from it.
#ifndef QUILLMERE_LIB_ASSETS_EMBEDDED_ASSET_TABLE_H_
#define QUILLMERE_LIB_ASSETS_EMBEDDED_ASSET_TABLE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillmere {

/// One stored file: its key (forward slashes, one leading "/") and its bytes
/// compressed as one Brotli stream.
struct EmbeddedAsset {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

/// Further script hashes of one HTML page.
struct PageHashes {
  std::string_view page_key;
  std::span<const std::string_view> hashes;
};

/// A view over constant data (normally the generated tables, which live for the
/// whole process); it owns nothing, so copying or moving it copies three spans.
class EmbeddedAssetTable {
 public:
  /// `assets` must be sorted by key, each key once. Every hash text reads
  /// "'sha256-<base64>'". The spans must outlive the table.
  EmbeddedAssetTable(std::span<const EmbeddedAsset> assets,
                     std::span<const std::string_view> script_hashes,
                     std::span<const PageHashes> page_hashes);

  /// Decodes the stream stored under `key` (exact, case-sensitive match) into a
  /// new buffer, every time; nothing is cached. Nothing when the key is missing
  /// or its stream does not decode.
  std::optional<std::vector<std::uint8_t>> Get(std::string_view key) const;

  /// The hashes of every script, followed by those of the page `html_key`.
  std::vector<std::string_view> ScriptHashes(std::string_view html_key) const;

  /// Every stored file, in key order.
  std::span<const EmbeddedAsset> assets() const { return assets_; }

 private:
  std::span<const EmbeddedAsset> assets_;
  std::span<const std::string_view> script_hashes_;
  std::span<const PageHashes> page_hashes_;
};

}  // namespace quillmere

#endif  // QUILLMERE_LIB_ASSETS_EMBEDDED_ASSET_TABLE_H_

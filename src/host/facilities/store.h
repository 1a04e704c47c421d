// One open settings store: a JSON object in memory bound to one file.
#ifndef QUILLMERE_HOST_FACILITIES_STORE_H_
#define QUILLMERE_HOST_FACILITIES_STORE_H_

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/facilities/resource_table.h"

namespace quillmere::host {

/// Puts `content` in the file at `path` whole (ReplaceFileAtomically; a test
/// may hold or fail it).
using StoreWrite = std::function<std::expected<void, std::string>(const std::filesystem::path& path,
                                                                  std::string_view content)>;

/// Thread-safe: the page's calls, the delayed write and the exit write may
/// meet. Changing calls run `on_change` (outside the store's lock); closing
/// runs `on_close`. Always held by a shared_ptr.
class Store : public Resource, public std::enable_shared_from_this<Store> {
 public:
  using Hook = std::function<void(Store& store)>;
  /// Reads `path` (a missing, unreadable or malformed file is an empty store);
  /// Save writes through `write`.
  Store(std::filesystem::path path, Hook on_change, Hook on_close, StoreWrite write);

  const std::filesystem::path& path() const { return path_; }

  /// [value, present]: [the value, true], or [null, false] for a missing key.
  nlohmann::json Get(const std::string& key) const;
  void Set(const std::string& key, nlohmann::json value);
  bool Has(const std::string& key) const;
  /// True when the key was there.
  bool Delete(const std::string& key);
  /// Empties the store (reset too: a store has no defaults).
  void Clear();
  nlohmann::json Keys() const;
  nlohmann::json Values() const;
  /// [[key, value], ...]
  nlohmann::json Entries() const;
  std::size_t Length() const;
  /// Replaces the content with what the file holds now.
  void Reload();
  /// Writes the content to the file atomically, creating its folder when missing.
  std::expected<void, std::string> Save();

  void OnClose() override;

 private:
  void Changed();

  const std::filesystem::path path_;
  const Hook on_change_;
  const Hook on_close_;
  const StoreWrite write_;
  mutable std::mutex mutex_;
  nlohmann::json data_;
  // Serialises writers so that a later write always carries the later content.
  std::mutex write_mutex_;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_STORE_H_

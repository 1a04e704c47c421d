/*
 * Holds a store's JSON object behind mutex_ and runs hooks after changes and on close. Each reader
 * copies what it returns while holding the lock. Set, Delete and Clear change data_ under the lock
 * and call Changed only after releasing it, so a hook can call back into the store. Save takes
 * write_mutex_, turns data_ into text under mutex_, then writes through write_ while still holding
 * write_mutex_.
 */
#include "host/facilities/store.h"

#include "host/facilities/store_file.h"

namespace quillmere::host {

Store::Store(std::filesystem::path path, Hook on_change, Hook on_close, StoreWrite write)
    : path_(std::move(path)),
      on_change_(std::move(on_change)),
      on_close_(std::move(on_close)),
      write_(std::move(write)),
      data_(ReadStoreFile(path_)) {}

nlohmann::json Store::Get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = data_.find(key);
  // A missing key gives [null, false], while a key holding null gives [null, true], which lets the
  // page tell the two apart.
  if (found == data_.end()) return nlohmann::json::array({nullptr, false});
  return nlohmann::json::array({*found, true});
}

void Store::Set(const std::string& key, nlohmann::json value) {
  {
    std::lock_guard lock(mutex_);
    data_[key] = std::move(value);
  }
  Changed();
}

bool Store::Has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return data_.contains(key);
}

bool Store::Delete(const std::string& key) {
  bool removed;
  {
    std::lock_guard lock(mutex_);
    removed = data_.erase(key) > 0;
  }
  // Deleting an absent key changes nothing and runs no hook.
  if (removed) Changed();
  return removed;
}

void Store::Clear() {
  {
    std::lock_guard lock(mutex_);
    data_ = nlohmann::json::object();
  }
  // Clear runs the hook even when the store was already empty.
  Changed();
}

nlohmann::json Store::Keys() const {
  std::lock_guard lock(mutex_);
  nlohmann::json keys = nlohmann::json::array();
  for (const auto& [key, value] : data_.items()) keys.push_back(key);
  return keys;
}

nlohmann::json Store::Values() const {
  std::lock_guard lock(mutex_);
  nlohmann::json values = nlohmann::json::array();
  for (const auto& value : data_) values.push_back(value);
  return values;
}

nlohmann::json Store::Entries() const {
  std::lock_guard lock(mutex_);
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& [key, value] : data_.items()) entries.push_back(nlohmann::json::array({key, value}));
  return entries;
}

std::size_t Store::Length() const {
  std::lock_guard lock(mutex_);
  return data_.size();
}

void Store::Reload() {
  // The file is read before the lock is taken, so readers are not held up; Reload runs no hook.
  nlohmann::json fresh = ReadStoreFile(path_);
  std::lock_guard lock(mutex_);
  data_ = std::move(fresh);
}

std::expected<void, std::string> Store::Save() {
  // Holding write_mutex_ through write_ keeps two saves from overlapping, so the later text is
  // written last.
  std::lock_guard write_lock(write_mutex_);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = StoreText(data_);
  }
  return write_(path_, text);
}

void Store::OnClose() {
  if (on_close_) on_close_(*this);
}

void Store::Changed() {
  if (on_change_) on_change_(*this);
}

}  // namespace quillmere::host

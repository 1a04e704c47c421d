// Host-side objects that the page holds by a numeric resource id (an open
// store, a line reader), and the "resources" module that closes them.
#ifndef QUILLMERE_HOST_FACILITIES_RESOURCE_TABLE_H_
#define QUILLMERE_HOST_FACILITIES_RESOURCE_TABLE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "host/facility.h"

namespace quillmere::host {

/// An object that the page holds by id.
class Resource {
 public:
  virtual ~Resource() = default;
  /// Runs once when the page closes the resource, before the table drops it.
  virtual void OnClose() {}
};

/// Thread-safe. Ids start at 1 and are never reused within a run.
class ResourceTable {
 public:
  /// Takes a share of `resource` and gives its new id.
  std::uint32_t Add(std::shared_ptr<Resource> resource);
  /// The resource under `rid` when it is open and of type T, else null.
  template <typename T>
  std::shared_ptr<T> Get(std::uint32_t rid) const {
    return std::dynamic_pointer_cast<T>(Find(rid));
  }
  /// Runs the resource's OnClose and drops it; false when no resource has `rid`.
  bool Close(std::uint32_t rid);

 private:
  std::shared_ptr<Resource> Find(std::uint32_t rid) const;

  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<Resource>> resources_;
  std::uint32_t next_rid_ = 1;
};

/// The text for an id that names no open resource of the expected kind.
std::string InvalidResourceId(std::uint32_t rid);

/// The "resources" module: "close" {rid} -> null, on a worker thread (closing
/// a store writes its pending change).
class ResourcesFacility : public Facility {
 public:
  explicit ResourcesFacility(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}
  std::string_view module_name() const override { return "resources"; }
  std::expected<void, std::string> Setup(const FacilityEnvironment& environment) override;
  bool Call(std::string_view operation, const nlohmann::json& args, FacilityReply reply) override;

 private:
  std::shared_ptr<ResourceTable> table_;
  std::function<void(std::function<void()>)> run_in_background_;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_RESOURCE_TABLE_H_

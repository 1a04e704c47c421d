// The settings-store facility (module "store"): key-value stores, each bound
// to one JSON file in the application data folder and held by the page under
// a resource id.
#ifndef QUILLMERE_HOST_FACILITIES_STORE_FACILITY_H_
#define QUILLMERE_HOST_FACILITIES_STORE_FACILITY_H_

#include <chrono>
#include <filesystem>
#include <memory>

#include "host/facilities/resource_table.h"
#include "host/facilities/store.h"
#include "host/facilities/store_file.h"
#include "host/facility.h"

namespace quillmere::host {

/// The file of the store that the page names `name`, inside `data_folder`. Only
/// a relative path without "." or ".." components is accepted, so that the
/// page cannot reach files outside the folder.
std::expected<std::filesystem::path, std::string> ResolveStorePath(const std::filesystem::path& data_folder,
                                                                   std::string_view name);

/// Operations (arguments -> answer): load {path} -> rid (an open store is
/// returned without rereading its file); get_store {path} -> rid or null;
/// get {rid, key} -> [value, present]; set {rid, key, value} -> null (the
/// arguments come through the bridge, at most `kMaxJsonDepth` levels deep, so
/// a value fits the file at one level below its top);
/// has, delete {rid, key} -> boolean; clear, reset, reload, save {rid} -> null;
/// keys, values, entries, length {rid}. Opening a store file removes the
/// temporary files an earlier run left beside it (RemoveStaleTemporaryFiles,
/// those from before Setup). A changed store is written by itself
/// `write_delay` after the last change (each change postpones it), on save,
/// when it is closed with a write pending, and at Shutdown. Operations that
/// touch the file run on the host's worker threads; the others answer at once.
/// Every file is written through `write`.
class StoreFacility : public Facility {
 public:
  explicit StoreFacility(std::shared_ptr<ResourceTable> table,
                         std::chrono::milliseconds write_delay = std::chrono::milliseconds(100),
                         StoreWrite write = ReplaceFileAtomically);
  ~StoreFacility() override;

  std::string_view module_name() const override { return "store"; }
  std::expected<void, std::string> Setup(const FacilityEnvironment& environment) override;
  bool Call(std::string_view operation, const nlohmann::json& args, FacilityReply reply) override;
  /// Writes every open store once more, on the calling thread.
  void Shutdown() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_STORE_FACILITY_H_

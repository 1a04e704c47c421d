// The file-system facility (module "fs"): the granted reads, each path first
// through the host's path rule (env.check_fs_path), so that only what the user
// picked in a dialog is reachable.
#ifndef QUILLMERE_HOST_FACILITIES_FS_FACILITY_H_
#define QUILLMERE_HOST_FACILITIES_FS_FACILITY_H_

#include <atomic>
#include <memory>

#include "host/facilities/resource_table.h"
#include "host/facility.h"

namespace quillmere::host {

/// Operations (arguments -> answer): exists {path} -> boolean;
/// mkdir {path, options: {recursive}} -> null; read_dir {path} ->
/// [{name, isDirectory, isFile, isSymlink}]; read_file {path} -> array of
/// bytes; read_text_file {path} -> string; read_text_file_lines {path} -> rid;
/// read_text_file_lines_next {rid} -> [line, false] or [null, true] at the end.
/// The path is checked by the host's rule twice: as sent (so "." and ".."
/// components are refused), then, on the worker, where it leads with every
/// link resolved; only that resolved path is opened, and without following
/// links. A refused path fails with "forbidden path: " and the path as sent.
/// The work runs on the host's worker threads. Every other operation is unknown.
/// read_file answers a byte array (a binary value), which the bridge writes as
/// the array of its numbers. After StopWork, reads under way and later ones
/// end at their next chunk with an error.
class FsFacility : public Facility {
 public:
  explicit FsFacility(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}

  std::string_view module_name() const override { return "fs"; }
  std::expected<void, std::string> Setup(const FacilityEnvironment& environment) override;
  bool Call(std::string_view operation, const nlohmann::json& args, FacilityReply reply) override;
  void StopWork() override { stopping_->store(true); }

 private:
  std::shared_ptr<ResourceTable> table_;
  const std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  std::function<std::expected<void, std::string>(std::string_view path)> check_fs_path_;
  std::function<void(std::function<void()>)> run_in_background_;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_FS_FACILITY_H_

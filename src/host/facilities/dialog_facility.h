// The file-dialog facility (module "dialog"): open (a file or a folder), save
// and message boxes, each shown on the main loop without blocking it.
#ifndef QUILLMERE_HOST_FACILITIES_DIALOG_FACILITY_H_
#define QUILLMERE_HOST_FACILITIES_DIALOG_FACILITY_H_

#include "host/facility.h"

namespace quillmere::host {

/// Operations (arguments -> answer, given when the user closes the dialog):
/// open {options: {multiple, directory, filters: [{name, extensions}], defaultPath}}
///   -> the picked file's or folder's full path, or null on cancel;
/// save {options: {filters, defaultPath}} -> the chosen full path (the first
///   filter's first extension added to a name without one), or null; when
///   that final path is an existing folder nothing is asked or answered and
///   the chooser stays open; when it is another existing object the user is
///   asked once whether to replace it, and declining keeps the chooser open;
/// message {message, title?, kind?} -> null.
/// Every picked path joins env.allowance: a file or a saved path by itself, a
/// folder with its direct entries. "ask" and "confirm" are not offered.
class DialogFacility : public Facility {
 public:
  std::string_view module_name() const override { return "dialog"; }
  /// Replaces window.alert with a message call that is not waited for, and
  /// window.confirm with a confirm call that returns a promise.
  std::string InitScript() const override;
  std::expected<void, std::string> Setup(const FacilityEnvironment& environment) override;
  /// Must run on the main thread (GTK).
  bool Call(std::string_view operation, const nlohmann::json& args, FacilityReply reply) override;

 private:
  FacilityEnvironment environment_;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_DIALOG_FACILITY_H_

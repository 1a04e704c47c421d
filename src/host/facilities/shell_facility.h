// The shell-open facility (module "shell"): hands mail, telephone and web
// addresses to the system's default program, and the page script that routes
// clicks on such links (target "_blank") to it.
#ifndef QUILLMERE_HOST_FACILITIES_SHELL_FACILITY_H_
#define QUILLMERE_HOST_FACILITIES_SHELL_FACILITY_H_

#include <string_view>

#include "host/facility.h"

namespace quillmere::host {

/// The default open rule: a "mailto:" or "tel:" scheme, or "http://" or
/// "https://", followed by at least one word character and more.
bool IsOpenableAddress(std::string_view address);

/// Operation: open {path} -> null, once the default program was started for an
/// address that the rule accepts; any other address is refused unopened.
/// Everything else ("execute", "spawn", "kill", "stdin_write") is unknown.
class ShellFacility : public Facility {
 public:
  std::string_view module_name() const override { return "shell"; }
  std::string InitScript() const override;
  std::expected<void, std::string> Setup(const FacilityEnvironment&) override { return {}; }
  /// Called on the main thread; the launch does not block it.
  bool Call(std::string_view operation, const nlohmann::json& args, FacilityReply reply) override;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_SHELL_FACILITY_H_

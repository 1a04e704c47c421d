// Assembles the web-view host: the facilities in the order they are added,
// the handler of the page's own commands, and the application context that
// the host runs with. GTK-free, so that start-up can use it.
#ifndef QUILLMERE_HOST_HOST_BUILDER_H_
#define QUILLMERE_HOST_HOST_BUILDER_H_

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "config/application_context.h"
#include "host/call_dispatch.h"
#include "host/facility.h"

namespace quillmere::host {

class HostBuilder {
 public:
  /// Adds a facility; facilities are set up in the order added and reached on
  /// the bridge by their module name.
  HostBuilder& AddFacility(std::unique_ptr<Facility> facility);
  /// Installs the handler for every call that is not a host-module operation.
  /// Without one, every own command answers "Command <name> not found".
  HostBuilder& SetCommandHandler(CommandHandler handler);
  /// Lets a WebDriver client drive the window (the automation program only).
  HostBuilder& AllowAutomation();

  /// Opens the context's window "main" on the context's page and runs the
  /// event loop on the calling thread until the window is closed, then returns.
  /// The context stays alive until then. Fails before any window is shown when
  /// the display cannot be opened, a facility's set-up fails or the context
  /// names no window.
  std::expected<void, std::string> Run(ApplicationContext context) &&;

 private:
  std::vector<std::unique_ptr<Facility>> facilities_;
  CommandHandler commands_;
  bool allow_automation_ = false;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_HOST_BUILDER_H_

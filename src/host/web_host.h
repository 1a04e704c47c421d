// The GTK side of the host: opens the window with the web view, serves the
// page, carries the bridge calls and runs the event loop. GTK-free header.
#ifndef QUILLMERE_HOST_WEB_HOST_H_
#define QUILLMERE_HOST_WEB_HOST_H_

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "host/call_dispatch.h"
#include "host/facility.h"
#include "host/host_setup.h"

namespace quillmere::host {

/// Sets up the facilities in order, opens the window and runs the event loop
/// on the calling (main) thread until the window is closed; then shuts the
/// facilities down and returns. Fails, before any window is shown, when GTK
/// cannot start (no display), a facility's set-up fails (the error names its
/// module) or the web view's data folder cannot be resolved.
std::expected<void, std::string> RunWebHost(HostSetup setup,
                                            std::vector<std::unique_ptr<Facility>> facilities,
                                            CommandHandler commands);

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_WEB_HOST_H_

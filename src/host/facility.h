// The contract between the web-view host and its facilities (log, dialog, fs,
// shell, store): modules that the page reaches through the bridge by name.
// Free of GTK types so that start-up can assemble the host without them.
#ifndef QUILLMERE_HOST_FACILITY_H_
#define QUILLMERE_HOST_FACILITY_H_

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/path_allowance.h"

typedef struct _GtkWindow GtkWindow;

namespace quillmere::host {


/// What a facility may use from the host. Every member is set before Setup.
struct FacilityEnvironment {
  /// The product name (the log file is named after it).
  std::string product_name;
  /// Per-user folders (roaming + identifier; local + identifier; local + identifier + "logs").
  /// Resolving creates nothing; failure gives "unknown path".
  std::function<std::expected<std::filesystem::path, std::string>()> app_data_dir;
  std::function<std::expected<std::filesystem::path, std::string>()> app_local_data_dir;
  std::function<std::expected<std::filesystem::path, std::string>()> app_log_dir;
  /// Runs `task` on the main loop (GTK calls belong there). Safe from any thread.
  std::function<void(std::function<void()> task)> post_to_main;
  /// Runs `task` on a worker thread of the host.
  std::function<void(std::function<void()> task)> run_in_background;
  /// The window that dialogs belong to; null before the window exists.
  std::function<GtkWindow*()> main_window;
  /// The run-time file-system allowance: the dialog facility adds what the user
  /// picks. Thread-safe.
  std::shared_ptr<PathAllowance> allowance;
  /// The file-system path rule (allowance and the allow-list's scopes): passes or
  /// fails with "forbidden path: " + path. The fs facility checks every path with it.
  std::function<std::expected<void, std::string>(std::string_view path)> check_fs_path;
};

/// The answer to one facility call: a JSON value, or an error text that rejects the call.
using FacilityResult = std::expected<nlohmann::json, std::string>;
/// Must be called exactly once; safe from any thread (the host hands the answer
/// to the page on the main loop).
using FacilityReply = std::function<void(FacilityResult)>;

class Facility {
 public:
  virtual ~Facility() = default;
  /// The module name on the bridge ("log", "dialog", "fs", "shell", "store").
  virtual std::string_view module_name() const = 0;
  /// Script injected into every page before its own scripts run; empty for none.
  virtual std::string InitScript() const { return {}; }
  /// Runs once while the host builds the application, on the main thread, before
  /// the window opens. An error stops start-up (exit code 101).
  virtual std::expected<void, std::string> Setup(const FacilityEnvironment& environment) = 0;
  /// Carries out `operation` with the call's argument object; called on the main
  /// thread after the call gate let it pass. Returns false, without touching
  /// `reply`, when the facility has no such operation.
  virtual bool Call(std::string_view operation, const nlohmann::json& args, FacilityReply reply) = 0;
  /// Runs once when the event loop has ended, before the host waits for the
  /// work still under way on its worker threads: work whose answer would go to
  /// the page (gone with the window) should end soon. Safe from any thread.
  virtual void StopWork() {}
  /// Runs once after that wait, before the process exits.
  virtual void Shutdown() {}
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITY_H_

// The logging facility (module "log"): every record of every level, from the
// host and from GLib, GTK and WebKit, goes to <app_log_dir>/<product name>.log
// and to standard output. The standard-output copy never holds up the thread
// that logs: what that stream cannot take in time is dropped.
#ifndef QUILLMERE_HOST_FACILITIES_LOG_FACILITY_H_
#define QUILLMERE_HOST_FACILITIES_LOG_FACILITY_H_

#include <memory>

#include "host/facility.h"

namespace quillmere::host {

class LogFacility : public Facility {
 public:
  LogFacility();
  ~LogFacility() override;

  std::string_view module_name() const override { return "log"; }
  /// Opens (or rotates) the log file and installs the process's log sink with
  /// SetLogSink, then routes GLib's log writer into it (target: the GLib log
  /// domain). Fails, naming the module "log", when the folder cannot be made
  /// or the file cannot be opened. The sink keeps the file open until the
  /// process ends, so records logged after Shutdown are still written.
  std::expected<void, std::string> Setup(const FacilityEnvironment& environment) override;
  /// "log" {level: 1 (trace) to 5 (error), message, location?}: writes one
  /// record with target `location` (default "webview"). The allow-list
  /// refuses it to the page.
  bool Call(std::string_view operation, const nlohmann::json& args, FacilityReply reply) override;

  struct Sink;

 private:
  std::shared_ptr<Sink> sink_;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_LOG_FACILITY_H_

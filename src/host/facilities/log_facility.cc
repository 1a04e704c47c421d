#include "host/facilities/log_facility.h"

#include <glib.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

#include "host/facilities/facility_args.h"
#include "host/facilities/log_file.h"
#include "host/facilities/stream_writer.h"
#include "host/log.h"

namespace quillmere::host {

struct LogFacility::Sink {
  std::mutex mutex;
  LogFile file;
  // Standard output may be a pipe that nobody reads: its copy of a line is
  // dropped rather than holding up the thread that logs. The file gets every line.
  StreamWriter standard_output{STDOUT_FILENO};

  void Write(LogLevel level, std::string_view target, std::string_view message) {
    const std::string line = FormatLogLine(std::time(nullptr), level, target, message);
    std::lock_guard lock(mutex);
    // There is nowhere left to report a failing log write.
    (void)file.Write(line);
    standard_output.Write(line);
  }
};

namespace {

LogLevel FromGLibLevel(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return LogLevel::kError;
  if (flags & G_LOG_LEVEL_WARNING) return LogLevel::kWarn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return LogLevel::kInfo;
  return LogLevel::kDebug;
}

std::string_view FieldText(const GLogField& field) {
  if (field.value == nullptr) return {};
  const char* text = static_cast<const char*>(field.value);
  return field.length < 0 ? std::string_view(text)
                          : std::string_view(text, static_cast<size_t>(field.length));
}

GLogWriterOutput WriteGLibRecord(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  std::string_view domain;
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (key == "GLIB_DOMAIN") domain = FieldText(fields[i]);
    if (key == "MESSAGE") message = FieldText(fields[i]);
  }
  Log(FromGLibLevel(flags), domain.empty() ? std::string_view("glib") : domain, message);
  return G_LOG_WRITER_HANDLED;
}

// GLib accepts its writer only once per process; records reach whichever
// sink is installed at the time, so one installation serves every set-up.
void RouteGLibRecords() {
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(WriteGLibRecord, nullptr, nullptr); });
}

// The page's log levels, 1 (trace) to 5 (error).
std::expected<LogLevel, std::string> PageLevel(const nlohmann::json& args) {
  const auto found = args.is_object() ? args.find("level") : args.end();
  if (found != args.end() && found->is_number_integer()) {
    switch (found->get<int>()) {
      case 1:
        return LogLevel::kTrace;
      case 2:
        return LogLevel::kDebug;
      case 3:
        return LogLevel::kInfo;
      case 4:
        return LogLevel::kWarn;
      case 5:
        return LogLevel::kError;
      default:
        break;
    }
  }
  return std::unexpected(InvalidArgs("level", "log", "expected a level from 1 to 5"));
}

}  // namespace

LogFacility::LogFacility() = default;
LogFacility::~LogFacility() = default;

std::expected<void, std::string> LogFacility::Setup(const FacilityEnvironment& environment) {
  auto folder = environment.app_log_dir();
  // The host puts the module's name before these texts.
  if (!folder) return std::unexpected(folder.error());
  auto sink = std::make_shared<Sink>();
  if (auto opened = sink->file.Open(*folder / (environment.product_name + ".log")); !opened) {
    return std::unexpected(opened.error());
  }
  sink_ = sink;
  SetLogSink([sink](LogLevel level, std::string_view target, std::string_view message) {
    sink->Write(level, target, message);
  });
  RouteGLibRecords();
  return {};
}

bool LogFacility::Call(std::string_view operation, const nlohmann::json& args, FacilityReply reply) {
  if (operation != "log") return false;
  auto level = PageLevel(args);
  auto message = RequireString(args, "message", "log");
  if (!level || !message) {
    reply(std::unexpected(!level ? level.error() : message.error()));
    return true;
  }
  std::string target = "webview";
  if (auto location = RequireString(args, "location", "log")) target = *location;
  Log(*level, target, *message);
  reply(nlohmann::json());
  return true;
}

}  // namespace quillmere::host

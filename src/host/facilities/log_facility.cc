#include "host/facilities/log_facility.h"

#include <errno.h>
#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

#include "host/facilities/facility_args.h"
#include "host/facilities/log_file.h"
#include "host/log.h"

namespace quillmere::host {

namespace {

// Standard output may be closed, missing (a windowed start) or a pipe whose
// reader has gone: the write is then dropped. SIGPIPE, which would end the
// process, is held back for this thread during the write and one raised by it
// is taken off again, leaving the process's signal handling as it was.
void WriteToStandardOutput(std::string_view text) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  bool broken_pipe = false;
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EPIPE) broken_pipe = true;
    if (written <= 0) break;
    text.remove_prefix(static_cast<size_t>(written));
  }
  if (broken_pipe && !already_pending) {
    const timespec no_wait{};
    sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

}  // namespace

struct LogFacility::Sink {
  std::mutex mutex;
  LogFile file;

  void Write(LogLevel level, std::string_view target, std::string_view message) {
    const std::string line = FormatLogLine(std::time(nullptr), level, target, message);
    std::lock_guard lock(mutex);
    WriteToStandardOutput(line);
    // There is nowhere left to report a failing log write.
    (void)file.Write(line);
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

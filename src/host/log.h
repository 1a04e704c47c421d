// The process's logger: every record of the host and its components goes
// through Log, and the logging facility installs the sink that writes them.
#ifndef QUILLMERE_HOST_LOG_H_
#define QUILLMERE_HOST_LOG_H_

#include <functional>
#include <string_view>

namespace quillmere::host {

enum class LogLevel { kError, kWarn, kInfo, kDebug, kTrace };

/// Receives every record; called from whichever thread logs.
using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

/// Installs the process's sink (the logging facility does this at set-up).
void SetLogSink(LogSink sink);

/// Writes one record to the installed sink; dropped while none is installed.
void Log(LogLevel level, std::string_view target, std::string_view message);

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_LOG_H_

/*
 * Keeps one process-wide sink behind a mutex. Log calls the sink under that lock, so records never
 * overlap, SetLogSink waits for a record in progress, and a sink must never call Log itself.
 */
#include "host/log.h"

#include <mutex>
#include <utility>

namespace quillmere::host {
namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

void SetLogSink(LogSink sink) {
  std::lock_guard lock(SinkMutex());
  Sink() = std::move(sink);
}

void Log(LogLevel level, std::string_view target, std::string_view message) {
  std::lock_guard lock(SinkMutex());
  if (Sink()) Sink()(level, target, message);
}

}  // namespace quillmere::host

/*
 * Runs a context build on a separate pthread with a chosen stack size and hands its result back to
 * the caller. BuildContextOnThread puts the builder pointer and the assets into a ThreadWork on
 * its own stack. RunBuild fills in `result` on the new thread. The caller reads that result only
 * after pthread_join, so the join orders the write before the read. Exceptions from the build
 * become an error string on the build thread.
 */
#include "app/context_thread.h"

#include <pthread.h>

#include <exception>
#include <optional>
#include <utility>

#include "lib/base/system_error.h"

namespace quillmere {
namespace {

// Shared by both threads without a lock; the join in BuildContextOnThread keeps it alive and
// unread until the build is done.
struct ThreadWork {
  const ContextBuilder* build;
  std::optional<EmbeddedAssetTable> assets;
  std::optional<std::expected<ApplicationContext, std::string>> result;
};

void* RunBuild(void* data) {
  auto* work = static_cast<ThreadWork*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    // `assets` is always set before the thread starts; moving it out leaves the optional holding a
    // moved-from table.
    work->result = (*work->build)(std::move(*work->assets));
  } catch (const std::exception& error) {
    work->result = std::unexpected(std::string(error.what()));
  } catch (...) {
    work->result = std::unexpected(std::string("unknown exception"));
  }
  return nullptr;
}

ContextThreadFailure NotCreated(int error_number) {
  return {ContextThreadFailure::Kind::kThreadNotCreated,
          "unable to create thread with 8MiB stack: " + SystemErrorDetail(error_number)};
}

}  // namespace

std::expected<ApplicationContext, ContextThreadFailure> BuildContextOnThread(
    EmbeddedAssetTable assets, const ContextBuilder& build, std::size_t stack_size) {
  ThreadWork work{&build, std::move(assets), std::nullopt};
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) return std::unexpected(NotCreated(error));
  pthread_t thread;
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  if (error == 0) error = pthread_create(&thread, &attributes, RunBuild, &work);
  pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(NotCreated(error));
  pthread_join(thread, nullptr);

  // An empty `result` would mean RunBuild assigned nothing; it is reported as kBuildFailed with
  // "no result".
  if (!work.result || !*work.result) {
    std::string report = work.result ? work.result->error() : "no result";
    return std::unexpected(ContextThreadFailure{
        ContextThreadFailure::Kind::kBuildFailed,
        std::string("thread '") + kContextThreadName + "' failed: " + report});
  }
  return std::move(**work.result);
}

}  // namespace quillmere

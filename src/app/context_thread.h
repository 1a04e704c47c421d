// The context-creation thread: builds the application context on a thread of
// its own with a large, explicit stack, while the main thread waits for it.
#ifndef QUILLMERE_APP_CONTEXT_THREAD_H_
#define QUILLMERE_APP_CONTEXT_THREAD_H_

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "config/application_context.h"

namespace quillmere {

/// 8 MiB: the stack that the context build gets.
inline constexpr std::size_t kContextThreadStackSize = 8'388'608;
/// The thread's name as the system shows it (at most 15 bytes).
inline constexpr char kContextThreadName[] = "context-build";

using ContextBuilder =
    std::function<std::expected<ApplicationContext, std::string>(EmbeddedAssetTable assets)>;

/// Why no context came back.
struct ContextThreadFailure {
  enum class Kind {
    /// The thread could not be created; `message` reads
    /// "unable to create thread with 8MiB stack: <system error>".
    kThreadNotCreated,
    /// The build failed or threw on its thread; `message` is its report.
    kBuildFailed,
  };
  Kind kind;
  std::string message;
};

/// Creates the thread (stack `stack_size`, name kContextThreadName), moves
/// `assets` into it, runs `build` once there and waits for it at once; the
/// context comes back by value. Nothing runs beside the thread meanwhile.
std::expected<ApplicationContext, ContextThreadFailure> BuildContextOnThread(
    EmbeddedAssetTable assets, const ContextBuilder& build,
    std::size_t stack_size = kContextThreadStackSize);

}  // namespace quillmere

#endif  // QUILLMERE_APP_CONTEXT_THREAD_H_

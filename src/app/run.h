// Start-up: assembles the web-view host (the five facilities, the command
// surface), builds the application context on its own thread and runs the
// host until the window is closed.
#ifndef QUILLMERE_APP_RUN_H_
#define QUILLMERE_APP_RUN_H_

#include <cstddef>
#include <functional>

#include "host/host_builder.h"
#include "app/context_thread.h"

namespace quillmere {

/// The process's exit code after any start-up failure.
inline constexpr int kStartupFailureExitCode = 101;

/// The whole program: returns 0 when the window was closed, 101 after a
/// start-up failure, whose text it has written to standard error.
int run();

/// What `run` takes from the program's constant parts; a test swaps them.
struct StartupParts {
  std::function<EmbeddedAssetTable()> asset_table;
  ContextBuilder build_context;
  std::size_t context_stack_size = kContextThreadStackSize;
};

/// The steps of `run` after the host is assembled: the asset table, the
/// context on the context-creation thread, then the host's run. Returns the
/// exit code; each failure writes its lines to standard error:
/// "unable to create thread with 8MiB stack: <system error>";
/// the thread's own report, then "the application context failed during its creation";
/// "running the application failed: <host error>".
int RunAssembledHost(host::HostBuilder builder, const StartupParts& parts);

}  // namespace quillmere

#endif  // QUILLMERE_APP_RUN_H_

// Where the host's work runs: tasks handed to the main loop (every GTK and
// WebKit call belongs there) and a small pool of worker threads for the
// facilities' file and store work.
#ifndef QUILLMERE_HOST_MAIN_LOOP_H_
#define QUILLMERE_HOST_MAIN_LOOP_H_

#include <functional>

typedef struct _GThreadPool GThreadPool;

namespace quillmere::host {

/// Queues `task` to run on the default main context (the GTK main loop).
/// Safe from any thread; never runs the task inside the call. A task that
/// throws is logged and dropped, so no exception reaches GLib.
void PostToMain(std::function<void()> task);

/// Worker threads for tasks that must not hold the main loop.
class WorkerPool {
 public:
  explicit WorkerPool(int max_threads);
  /// Waits for every queued task to finish.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Queues `task`; safe from any thread. A task that throws is logged and dropped.
  void Run(std::function<void()> task);

 private:
  GThreadPool* pool_ = nullptr;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_MAIN_LOOP_H_

// Runs a task once a quiet time has passed since it was last scheduled: each
// new schedule under the same key postpones it. One worker thread of its own.
#ifndef QUILLMERE_HOST_FACILITIES_DEBOUNCER_H_
#define QUILLMERE_HOST_FACILITIES_DEBOUNCER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace quillmere::host {

/// Thread-safe. Tasks run on the debouncer's thread, one at a time; a task
/// must not call Cancel or CancelAll (they would wait for it).
class Debouncer {
 public:
  explicit Debouncer(std::chrono::steady_clock::duration delay);
  /// Stops the thread; tasks still waiting are dropped.
  ~Debouncer();
  Debouncer(const Debouncer&) = delete;
  Debouncer& operator=(const Debouncer&) = delete;

  /// Runs `task` after the delay, replacing and postponing any task waiting under `key`.
  void Schedule(std::uintptr_t key, std::function<void()> task);
  /// Drops the task waiting under `key` and, when the task under `key` is
  /// running, returns only once it has ended; true when one was waiting.
  bool Cancel(std::uintptr_t key);
  /// Drops every waiting task and returns once the running one (if any) has ended.
  void CancelAll();

 private:
  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::function<void()> task;
  };
  void Run();
  // Waits, with `lock` held on mutex_, until no task runs or, given `key`,
  // none under it.
  void WaitForRunning(std::unique_lock<std::mutex>& lock, const std::uintptr_t* key);

  const std::chrono::steady_clock::duration delay_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uintptr_t, Pending> pending_;
  // Whether a task runs, and under which key.
  bool running_ = false;
  std::uintptr_t running_key_ = 0;
  std::condition_variable ran_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_DEBOUNCER_H_

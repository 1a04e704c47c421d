/*
 * Runs the whole life of the host on the calling thread: GTK is started, every facility is set up
 * in order with one shared environment, the dispatcher and the window are built from what the
 * set-ups yield, and gtk_main blocks until the window is destroyed. The environment's callbacks
 * share two pieces of state with this function: the background runner, drained once the loop ends,
 * and the main window pointer, null before the window opens and again after the loop. Teardown
 * keeps a fixed order: StopWork on every facility, then draining the workers, then Shutdown in
 * reverse order of set-up.
 */
#include "host/web_host.h"

#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include <gtk/gtk.h>

#include "host/log.h"
#include "host/main_loop.h"
#include "host/main_window.h"

namespace quillmere::host {
namespace {

constexpr std::string_view kLogTarget = "quillmere::host";
constexpr int kWorkerThreads = 4;

// The worker pool as the facilities see it: once the host has drained it at
// the end, later tasks run where they are queued rather than being lost.
class BackgroundRunner {
 public:
  // The lock is held while the task is handed to the pool, so Drain cannot take the pool away
  // mid-hand-off. Once the pool is gone, the lock is released before the task runs inline on the
  // caller's thread; a task that calls Run again would otherwise deadlock on the non-recursive
  // mutex.
  void Run(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    if (pool_) {
      pool_->Run(std::move(task));
      return;
    }
    lock.unlock();
    task();
  }
  // The pool is moved out under the lock but destroyed outside it. Tasks still queued that call
  // Run while the destructor waits therefore find pool_ null and run inline instead of blocking on
  // the mutex.
  void Drain() {
    std::unique_ptr<WorkerPool> pool;
    {
      std::lock_guard lock(mutex_);
      pool = std::move(pool_);
    }
    pool.reset();  // waits for the queued tasks
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<WorkerPool> pool_ = std::make_unique<WorkerPool>(kWorkerThreads);
};

}  // namespace

std::expected<void, std::string> RunWebHost(HostSetup setup,
                                            std::vector<std::unique_ptr<Facility>> facilities,
                                            CommandHandler commands) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(
        "cannot open the display: GTK could not be initialised (is DISPLAY or WAYLAND_DISPLAY set?)");
  }

  auto background = std::make_shared<BackgroundRunner>();
  // Shared, as facilities keep their copy of the environment.
  auto main_window = std::make_shared<GtkWindow*>(nullptr);
  FacilityEnvironment environment;
  environment.product_name = setup.product_name;
  environment.app_data_dir = setup.app_data_dir;
  environment.app_local_data_dir = setup.app_local_data_dir;
  environment.app_log_dir = setup.app_log_dir;
  environment.post_to_main = PostToMain;
  environment.run_in_background = [background](std::function<void()> task) {
    background->Run(std::move(task));
  };
  // Facilities get null from this before the window opens and after the event loop ends.
  environment.main_window = [main_window] { return *main_window; };
  environment.allowance = setup.allowance;
  environment.check_fs_path = setup.check_fs_path;

  // std::less<> lets the dispatcher look modules up by string_view without building a string. With
  // two facilities of the same module name, emplace keeps the first.
  std::map<std::string, Facility*, std::less<>> by_module;
  std::vector<std::string> init_scripts;
  for (const auto& facility : facilities) {
    const std::string module(facility->module_name());
    std::expected<void, std::string> ready;
    // An exception from Setup takes the same failure path as a returned error, so it is reported
    // with the module's name.
    try {
      ready = facility->Setup(environment);
    } catch (const std::exception& error) {
      ready = std::unexpected(std::string(error.what()));
    }
    if (!ready) return std::unexpected("setting up the module " + module + " failed: " + ready.error());
    by_module.emplace(module, facility.get());
    // A facility with an empty init script adds nothing to the page.
    if (std::string script = facility->InitScript(); !script.empty()) {
      init_scripts.push_back(std::move(script));
    }
  }

  auto local_data_dir = setup.app_local_data_dir();
  if (!local_data_dir) {
    return std::unexpected("the web view's data folder cannot be resolved: " + local_data_dir.error());
  }

  // The dispatcher lives on this frame until gtk_main returns, which outlasts the window, as
  // OpenMainWindow requires.
  CallDispatcher dispatcher(std::move(by_module), std::move(commands), setup.gate, PostToMain);
  MainWindow window = OpenMainWindow(setup, *local_data_dir, init_scripts, &dispatcher);
  *main_window = window.window;
  Log(LogLevel::kInfo, kLogTarget, "window " + setup.window.label + " opened");

  gtk_main();

  *main_window = nullptr;
  Log(LogLevel::kInfo, kLogTarget, "event loop ended");
  // Each facility is told to stop before the pool drains, so that its queued work can end. A
  // Shutdown that throws is only logged: the host still returns success, and the remaining
  // facilities are still shut down.
  for (const auto& facility : facilities) facility->StopWork();
  background->Drain();
  for (auto it = facilities.rbegin(); it != facilities.rend(); ++it) {
    try {
      (*it)->Shutdown();
    } catch (const std::exception& error) {
      Log(LogLevel::kError, kLogTarget,
          "shutting down the module " + std::string((*it)->module_name()) + " failed: " + error.what());
    }
  }
  return {};
}

}  // namespace quillmere::host

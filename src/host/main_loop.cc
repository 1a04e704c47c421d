#include "host/main_loop.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include <glib.h>

#include "host/log.h"

namespace quillmere::host {
namespace {

constexpr std::string_view kLogTarget = "quillmere::host::main_loop";

void RunGuarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& error) {
    Log(LogLevel::kError, kLogTarget, std::string("task failed: ") + error.what());
  } catch (...) {
    Log(LogLevel::kError, kLogTarget, "task failed with an unknown exception");
  }
}

gboolean RunPosted(gpointer data) {
  RunGuarded(*static_cast<std::function<void()>*>(data));
  return G_SOURCE_REMOVE;
}

void DeletePosted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void RunPooled(gpointer data, gpointer /*user_data*/) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  RunGuarded(*task);
}

}  // namespace

void PostToMain(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, RunPosted, new std::function<void()>(std::move(task)),
                  DeletePosted);
}

WorkerPool::WorkerPool(int max_threads) {
  // Not exclusive: threads are made on demand, so an idle host holds none.
  pool_ = g_thread_pool_new(RunPooled, nullptr, max_threads, FALSE, nullptr);
}

WorkerPool::~WorkerPool() { g_thread_pool_free(pool_, FALSE, TRUE); }

void WorkerPool::Run(std::function<void()> task) {
  auto* data = new std::function<void()>(std::move(task));
  GError* error = nullptr;
  if (!g_thread_pool_push(pool_, data, &error)) {
    // The task stays queued for a thread of the pool that exists or is made later.
    Log(LogLevel::kWarn, kLogTarget,
        std::string("could not start a worker thread: ") + error->message);
    g_error_free(error);
  }
}

}  // namespace quillmere::host

#include "host/facilities/debouncer.h"

#include <pthread.h>

namespace quillmere::host {

Debouncer::Debouncer(std::chrono::steady_clock::duration delay) : delay_(delay), thread_([this] { Run(); }) {
  pthread_setname_np(thread_.native_handle(), "store-writer");
}

Debouncer::~Debouncer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Debouncer::Schedule(std::uintptr_t key, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    pending_[key] = Pending{std::chrono::steady_clock::now() + delay_, std::move(task)};
  }
  changed_.notify_all();
}

bool Debouncer::Cancel(std::uintptr_t key) {
  std::unique_lock lock(mutex_);
  const bool waiting = pending_.erase(key) > 0;
  WaitForRunning(lock, &key);
  return waiting;
}

void Debouncer::CancelAll() {
  std::unique_lock lock(mutex_);
  pending_.clear();
  WaitForRunning(lock, nullptr);
}

void Debouncer::WaitForRunning(std::unique_lock<std::mutex>& lock, const std::uintptr_t* key) {
  ran_.wait(lock, [&] { return !running_ || (key != nullptr && running_key_ != *key); });
}

void Debouncer::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (pending_.empty()) {
      changed_.wait(lock);
      continue;
    }
    auto earliest = pending_.begin();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->second.due < earliest->second.due) earliest = it;
    }
    // A copy: while the wait has the lock released, Cancel or CancelAll may
    // erase the entry, and the wait reads its time point again on waking.
    const std::chrono::steady_clock::time_point due = earliest->second.due;
    if (std::chrono::steady_clock::now() < due) {
      changed_.wait_until(lock, due);
      continue;
    }
    std::function<void()> task = std::move(earliest->second.task);
    running_ = true;
    running_key_ = earliest->first;
    pending_.erase(earliest);
    lock.unlock();
    task();
    // Whatever the task held goes before those who wait for it are told.
    task = nullptr;
    lock.lock();
    running_ = false;
    ran_.notify_all();
  }
}

}  // namespace quillmere::host

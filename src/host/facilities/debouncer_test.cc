#include "host/facilities/debouncer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace quillmere::host {
namespace {

using namespace std::chrono_literals;

// What a test may say of a task not yet run holds only while less than the
// delay has passed since the schedule began; a loaded machine can stretch any
// pause past it, and then the check is left out rather than failed.
using Clock = std::chrono::steady_clock;

TEST(DebouncerTest, RunsOnceAfterTheLastSchedule) {
  constexpr auto kDelay = 100ms;
  Debouncer debouncer(kDelay);
  std::atomic<int> runs{0};
  // Whether each schedule replaced the one before within the delay.
  bool gaps_within_delay = true;
  Clock::time_point last_start;
  for (int i = 0; i < 5; ++i) {
    const Clock::time_point start = Clock::now();
    debouncer.Schedule(1, [&] { ++runs; });
    if (i > 0 && Clock::now() - last_start >= kDelay) gaps_within_delay = false;
    last_start = start;
    std::this_thread::sleep_for(5ms);
  }
  if (gaps_within_delay && Clock::now() - last_start < kDelay) {
    EXPECT_EQ(runs, 0);
  }
  const auto end = Clock::now() + 30s;
  while (runs == 0 && Clock::now() < end) std::this_thread::sleep_for(5ms);
  EXPECT_GE(runs, 1);
  // A second run could only come from an earlier schedule that was not postponed.
  std::this_thread::sleep_for(2 * kDelay);
  if (gaps_within_delay) {
    EXPECT_EQ(runs, 1);
  }
}

// The worker waits for the entry's due time while another thread drops the
// entry: the wait must not read the dropped entry (a fault that
// AddressSanitizer reports as a use after free).
TEST(DebouncerTest, CancelAndCancelAllWhileTheWorkerWaits) {
  constexpr auto kDelay = 50ms;
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> runs{0};
    Debouncer debouncer(kDelay);
    const Clock::time_point scheduled = Clock::now();
    debouncer.Schedule(1, [&] { ++runs; });
    debouncer.Schedule(2, [&] { ++runs; });
    std::this_thread::sleep_for(5ms);
    const bool cancel_1 = debouncer.Cancel(1);
    const bool again_1 = debouncer.Cancel(1);
    debouncer.CancelAll();
    const bool cancel_2 = debouncer.Cancel(2);
    if (Clock::now() - scheduled < kDelay) {
      EXPECT_TRUE(cancel_1);
      EXPECT_FALSE(again_1);
      EXPECT_FALSE(cancel_2);
      // Past the due time: the worker wakes and finds nothing to run.
      std::this_thread::sleep_for(2 * kDelay);
      EXPECT_EQ(runs, 0);
    }
  }
}

// A task under way is no longer waiting, yet dropping its key must still
// wait for it: whoever cancels then acts on what that task did. Another key's
// cancel does not wait for it.
TEST(DebouncerTest, CancelAndCancelAllReturnOnlyAfterTheTaskUnderWay) {
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "CancelAll" : "Cancel");
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool released = false;
    std::atomic<bool> ended{false};
    // Last, so that its thread has ended before what the task uses goes.
    Debouncer debouncer(1ms);
    debouncer.Schedule(1, [&] {
      std::unique_lock lock(mutex);
      started = true;
      changed.notify_all();
      changed.wait_for(lock, 30s, [&] { return released; });
      ended = true;
    });
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return started; }));
    }
    EXPECT_EQ(std::async(std::launch::async, [&] { return debouncer.Cancel(2); }).wait_for(30s),
              std::future_status::ready)
        << "another key's cancel waited for the task";
    std::future<bool> ended_at_return = std::async(std::launch::async, [&] {
      if (all) {
        debouncer.CancelAll();
      } else {
        EXPECT_FALSE(debouncer.Cancel(1));
      }
      return ended.load();
    });
    // A return while the task is held would show itself in this moment.
    EXPECT_EQ(ended_at_return.wait_for(300ms), std::future_status::timeout) << "returned while the task ran";
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
    EXPECT_TRUE(ended_at_return.get()) << "returned before the task had ended";
  }
}

TEST(DebouncerTest, DestroyingDropsWaitingTasks) {
  std::atomic<int> runs{0};
  {
    Debouncer debouncer(1h);
    debouncer.Schedule(1, [&] { ++runs; });
  }
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace quillmere::host

#include "host/facilities/debouncer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quillmere::host {
namespace {

using namespace std::chrono_literals;

TEST(DebouncerTest, RunsOnceAfterTheLastSchedule) {
  Debouncer debouncer(30ms);
  std::atomic<int> runs{0};
  for (int i = 0; i < 5; ++i) {
    debouncer.Schedule(1, [&] { ++runs; });
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(runs, 0);
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (runs == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs, 1);
}

// The worker waits for the entry's due time while another thread drops the
// entry: the wait must not read the dropped entry (a fault that
// AddressSanitizer reports as a use after free).
TEST(DebouncerTest, CancelAndCancelAllWhileTheWorkerWaits) {
  std::atomic<int> runs{0};
  for (int round = 0; round < 3; ++round) {
    Debouncer debouncer(20ms);
    debouncer.Schedule(1, [&] { ++runs; });
    debouncer.Schedule(2, [&] { ++runs; });
    std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(debouncer.Cancel(1));
    EXPECT_FALSE(debouncer.Cancel(1));
    debouncer.CancelAll();
    EXPECT_FALSE(debouncer.Cancel(2));
    // Past the due time: the worker wakes and finds nothing to run.
    std::this_thread::sleep_for(40ms);
  }
  EXPECT_EQ(runs, 0);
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

// Test support: a change made at a chosen moment of an operation under test,
// while it opens one file, so that a race can be shown every time. For tests
// only.
#ifndef QUILLMERE_TESTING_WHILE_OPENING_H_
#define QUILLMERE_TESTING_WHILE_OPENING_H_

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace quillmere::testing {

/// Runs `change` once, on a thread of its own, when this process opens the
/// file `held` for reading or writing while the object lives: the open waits
/// until `change` has returned, and then goes on. Opens by other processes go
/// on at once, as do handles that only name a file (O_PATH). Made with
/// fanotify's permission events, which need the right to administer the
/// system; without them failure() says why and nothing is run.
class WhileOpening {
 public:
  WhileOpening(const std::filesystem::path& held, std::function<void()> change);
  ~WhileOpening();
  WhileOpening(const WhileOpening&) = delete;
  WhileOpening& operator=(const WhileOpening&) = delete;

  /// Why nothing will be run, or "".
  const std::string& failure() const { return failure_; }
  /// Whether `change` has run.
  bool ran() const { return ran_; }

 private:
  void Listen();

  std::function<void()> change_;
  int events_ = -1;
  int stop_[2] = {-1, -1};
  std::string failure_;
  std::atomic<bool> ran_ = false;
  std::thread listener_;
};

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTING_WHILE_OPENING_H_

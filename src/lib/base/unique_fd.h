// Ownership of one file descriptor.
#ifndef QUILLMERE_LIB_BASE_UNIQUE_FD_H_
#define QUILLMERE_LIB_BASE_UNIQUE_FD_H_

#include <unistd.h>

#include <utility>

namespace quillmere {

/// Owns a descriptor and closes it when destroyed or reset; movable, not
/// copyable. close is never retried: after EINTR the descriptor is gone.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  /// Gives the descriptor up without closing it (to a DIR stream, say).
  int Release() { return std::exchange(fd_, -1); }
  /// Closes the held descriptor (if any) and takes `fd`.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace quillmere

#endif  // QUILLMERE_LIB_BASE_UNIQUE_FD_H_

#include "app/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

bool IsNullDevice(int fd) {
  struct stat stream, null_device;
  return fstat(fd, &stream) == 0 && stat("/dev/null", &null_device) == 0 &&
         stream.st_rdev == null_device.st_rdev && S_ISCHR(stream.st_mode);
}

// In a child process: closes the streams in `closed` (a bit per stream number),
// gives the others a pipe, and reports in its exit code what went wrong.
int CheckInChild(int closed) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return 64;
  for (int stream = 0; stream < 3; ++stream) {
    if (closed & (1 << stream)) {
      close(stream);
    } else {
      dup2(stream == 0 ? pipe_ends[0] : pipe_ends[1], stream);
    }
  }
  AttachNullDeviceToClosedStandardStreams();
  int failures = 0;
  for (int stream = 0; stream < 3; ++stream) {
    const bool was_closed = (closed & (1 << stream)) != 0;
    if (IsNullDevice(stream) != was_closed) failures |= 1 << stream;
  }
  // The next file opened no longer lands on a standard stream.
  const int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (next >= 0 && next < 3) failures |= 8;
  return failures;
}

TEST(StandardStreamsTest, ClosedStreamsGetTheNullDeviceAndOpenOnesStay) {
  const struct {
    const char* what;
    int closed;
  } cases[] = {
      {"none closed", 0},          {"output closed", 1 << 1},
      {"error closed", 1 << 2},    {"input closed", 1 << 0},
      {"output and error", 6},     {"all three", 7},
      {"input and error", 5},
  };
  for (const auto& test : cases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(CheckInChild(test.closed));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << test.what;
    // Bits 0-2: that stream is wrong; bit 3: a new file took a stream's number.
    EXPECT_EQ(WEXITSTATUS(status), 0) << test.what;
  }
}

}  // namespace
}  // namespace quillmere

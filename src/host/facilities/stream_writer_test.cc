#include "host/facilities/stream_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

namespace quillmere::host {
namespace {

using namespace std::chrono_literals;

struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0) close(write_end);
  }
  // Everything the pipe holds now, without waiting for more.
  std::string Available() const {
    fcntl(read_end, F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(read_end, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    return text;
  }
  int read_end = -1;
  int write_end = -1;
};

std::string Line(int number) { return "line " + std::to_string(number) + std::string(200, '.') + "\n"; }

TEST(StreamWriterTest, WritesEachPieceWholeAndInOrder) {
  Pipe pipe;
  StreamWriter writer(pipe.write_end);
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    writer.Write(Line(i));
    expected += Line(i);
  }
  ASSERT_TRUE(writer.Drain(5s));
  EXPECT_EQ(pipe.Available(), expected);
  EXPECT_EQ(writer.dropped(), 0u);
}

// A reader that never reads: once the pipe and the queue are full, further
// pieces are dropped whole, and neither writing nor destroying waits on it.
TEST(StreamWriterTest, StalledReaderHoldsUpNobody) {
  Pipe pipe;
  const auto started = std::chrono::steady_clock::now();
  {
    StreamWriter writer(pipe.write_end);
    for (int i = 0; i < 2000; ++i) writer.Write(Line(i));  // about 400 KB: more than the pipe and the queue hold
    EXPECT_GT(writer.dropped(), 0u);
    EXPECT_FALSE(writer.Drain(50ms));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, kStreamDrainLimit + 2s);

  // What got through is a run of whole lines, the first ones first.
  const std::string got = pipe.Available();
  ASSERT_FALSE(got.empty());
  ASSERT_TRUE(got.starts_with(Line(0)));
  std::size_t at = 0;
  int previous = -1;
  while (at < got.size()) {
    const std::size_t end = got.find('\n', at);
    if (end == std::string::npos) break;  // the write in progress when the pipe filled
    const std::string line = got.substr(at, end + 1 - at);
    const int number = std::stoi(line.substr(5));
    EXPECT_EQ(line, Line(number));
    EXPECT_GT(number, previous);
    previous = number;
    at = end + 1;
  }
  // The writer's thread may still be writing its queue: the stream must stay
  // open for the life of the process, so this end is left open.
  pipe.write_end = -1;
}

// No reader left: the writes fail with EPIPE, and SIGPIPE, which would end
// the test process, is kept from it.
TEST(StreamWriterTest, GoneReaderIsQuietlyDropped) {
  Pipe pipe;
  close(pipe.read_end);
  pipe.read_end = -1;
  StreamWriter writer(pipe.write_end);
  for (int i = 0; i < 10; ++i) writer.Write(Line(i));
  EXPECT_TRUE(writer.Drain(5s));
}

}  // namespace
}  // namespace quillmere::host

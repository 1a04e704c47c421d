#include "lib/package/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace quillmere {
namespace {

// Growing from heap memory to a mapped region and on keeps the bytes asked for.
TEST(ByteBufferTest, GrowingKeepsTheFirstBytes) {
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.Grow(16));
  std::memcpy(buffer.data(), "0123456789abcdef", 16);
  for (const std::size_t capacity : {std::size_t{1} << 20, std::size_t{3} << 20, std::size_t{9} << 20}) {
    ASSERT_TRUE(buffer.Grow(capacity, 16)) << capacity;
    ASSERT_GE(buffer.capacity(), capacity);
    EXPECT_EQ(std::string(buffer.data(), 16), "0123456789abcdef") << capacity;
    buffer.data()[capacity - 1] = 'x';  // the whole capacity is writable
  }
  ASSERT_TRUE(buffer.Grow(100));  // never shrinks
  EXPECT_GE(buffer.capacity(), std::size_t{9} << 20);
  buffer.Release();
  EXPECT_EQ(buffer.capacity(), 0u);
  EXPECT_EQ(buffer.data(), nullptr);
}

}  // namespace
}  // namespace quillmere

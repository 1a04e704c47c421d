/*
 * ByteBuffer holds one block that Grow replaces with a larger one. Sizes below 2 MiB come from
 * malloc, larger ones from an anonymous mapping, and `mapped_` records which so that Release frees
 * the block the matching way.
 */
#include "lib/package/byte_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quillmere {
namespace {

// 2 << 20 is 2 MiB.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

ByteBuffer::~ByteBuffer() { Release(); }

bool ByteBuffer::Grow(std::size_t capacity, std::size_t keep) {
  // The buffer never shrinks; a request at or below the current capacity keeps the block as it is.
  if (capacity <= capacity_) return true;
  char* data = nullptr;
  bool mapped = false;
  if (capacity >= kHugePage) {
    // For example, 3 MiB rounds up to 4 MiB; capacity_ keeps the rounded size, so munmap gets the
    // mapped length.
    capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
    void* region = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return false;
    // Only a hint: where the system offers no huge pages the region works as it is.
    madvise(region, capacity, MADV_HUGEPAGE);
    data = static_cast<char*>(region);
    mapped = true;
  } else {
    data = static_cast<char*>(std::malloc(capacity));
    if (data == nullptr) return false;
  }
  // The old block is freed only after the copy, and any allocation failure returns earlier, so a
  // failed Grow leaves the old contents intact.
  if (data_ != nullptr) std::memcpy(data, data_, std::min(keep, capacity_));
  Release();
  data_ = data;
  capacity_ = capacity;
  mapped_ = mapped;
  return true;
}

void ByteBuffer::Release() {
  if (data_ == nullptr) return;
  if (mapped_) {
    munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  capacity_ = 0;
  mapped_ = false;
}

}  // namespace quillmere

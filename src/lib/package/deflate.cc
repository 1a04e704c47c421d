#include "lib/package/deflate.h"

#include <libdeflate.h>

#include <new>

namespace quillmere {

namespace {
constexpr int kLevel = 6;
}  // namespace

Deflater::Deflater() : compressor_(libdeflate_alloc_compressor(kLevel)) {
  if (compressor_ == nullptr) throw std::bad_alloc();
}

Deflater::~Deflater() { libdeflate_free_compressor(compressor_); }

std::string_view Deflater::Compress(std::string_view input) {
  const size_t bound = libdeflate_deflate_compress_bound(compressor_, input.size());
  if (bound > capacity_) {
    output_.reset();
    capacity_ = 0;
    output_ = std::make_unique_for_overwrite<char[]>(bound);
    capacity_ = bound;
  }
  // The bound is the worst case, so the encoder cannot run out of room.
  const size_t size =
      libdeflate_deflate_compress(compressor_, input.data(), input.size(), output_.get(), capacity_);
  return {output_.get(), size};
}

void Deflater::ReleaseAbove(std::size_t limit) {
  if (capacity_ <= limit) return;
  output_.reset();
  capacity_ = 0;
}

std::uint32_t Crc32(std::string_view bytes) {
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

}  // namespace quillmere

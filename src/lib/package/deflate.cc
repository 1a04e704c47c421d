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
  if (!output_.Grow(bound)) throw std::bad_alloc();
  // The bound is the worst case, so the encoder cannot run out of room.
  const size_t size = libdeflate_deflate_compress(compressor_, input.data(), input.size(),
                                                  output_.data(), output_.capacity());
  return {output_.data(), size};
}

void Deflater::ReleaseAbove(std::size_t limit) {
  if (output_.capacity() > limit) output_.Release();
}

std::uint32_t Crc32(std::string_view bytes) {
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

}  // namespace quillmere

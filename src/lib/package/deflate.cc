/*
 * Wraps one libdeflate level-6 compressor, allocated in the constructor and freed in the
 * destructor. Compress reuses the encoder's own buffer through CompressBehind, which sizes the
 * output from the library's worst-case bound so that the compression runs in one call; Crc32
 * stands apart.
 */
#include "lib/package/deflate.h"

#include <libdeflate.h>

#include <cstdint>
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
  const std::span<char> stream = CompressBehind(0, input, output_);
  return {stream.data(), stream.size()};
}

std::span<char> Deflater::CompressBehind(std::size_t headroom, std::string_view input,
                                         ByteBuffer& output) {
  const size_t bound = libdeflate_deflate_compress_bound(compressor_, input.size());
  // Checked before adding, so headroom plus bound cannot wrap around to a small size.
  if (bound > SIZE_MAX - headroom || !output.Grow(headroom + bound)) throw std::bad_alloc();
  // The bound is the worst case, so the encoder cannot run out of room.
  const size_t size =
      libdeflate_deflate_compress(compressor_, input.data(), input.size(), output.data() + headroom,
                                  output.capacity() - headroom);
  // The span starts at the buffer's front, so the headroom is included.
  return {output.data(), headroom + size};
}

std::uint32_t Crc32(std::string_view bytes) {
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

}  // namespace quillmere

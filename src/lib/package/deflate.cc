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

CompressedBytes Deflater::Compress(std::string_view input) {
  const size_t bound = libdeflate_deflate_compress_bound(compressor_, input.size());
  CompressedBytes out{std::make_unique_for_overwrite<char[]>(bound), 0};
  // The bound is the worst case, so the encoder cannot run out of room.
  out.size = libdeflate_deflate_compress(compressor_, input.data(), input.size(), out.data.get(), bound);
  return out;
}

std::uint32_t Crc32(std::string_view bytes) {
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

}  // namespace quillmere

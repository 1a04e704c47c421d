// The one compression function of the archive writer: raw Deflate at level 6
// (libdeflate), and the CRC-32 of the ZIP format.
#ifndef QUILLMERE_LIB_PACKAGE_DEFLATE_H_
#define QUILLMERE_LIB_PACKAGE_DEFLATE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

struct libdeflate_compressor;

namespace quillmere {

/// Compressed bytes in a buffer of their own (not zero-filled first, so the
/// untouched tail of the worst-case buffer costs no memory).
struct CompressedBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};

/// A level-6 raw Deflate (RFC 1951) encoder. Holds the encoder's working
/// memory for its lifetime; not for use from two threads at once.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  /// Compresses all of `input` into one complete raw Deflate stream. Inputs of
  /// 31 bytes or fewer come out as a stored block: still a valid stream.
  /// Throws std::bad_alloc when memory runs out.
  CompressedBytes Compress(std::string_view input);

 private:
  libdeflate_compressor* compressor_;
};

/// The CRC-32 (ISO 3309, as ZIP uses it) of `bytes`.
std::uint32_t Crc32(std::string_view bytes);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_DEFLATE_H_

// The one compression function of the archive writer: raw Deflate at level 6
// (libdeflate), and the CRC-32 of the ZIP format.
#ifndef QUILLMERE_LIB_PACKAGE_DEFLATE_H_
#define QUILLMERE_LIB_PACKAGE_DEFLATE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/package/byte_buffer.h"

struct libdeflate_compressor;

namespace quillmere {

/// A level-6 raw Deflate (RFC 1951) encoder. Holds the encoder's working
/// memory and its own output buffer for its lifetime; not for use from two
/// threads at once (one encoder per thread). The stream depends on the input
/// alone: any encoder gives the same bytes for the same input.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  /// Compresses all of `input` into one complete raw Deflate stream, held by
  /// the encoder until the next call. Inputs of 31 bytes or fewer come out as a
  /// stored block: still a valid stream. Throws std::bad_alloc when memory
  /// runs out.
  std::string_view Compress(std::string_view input);

  /// As Compress, into `output` (grown as needed, its storage reused) with the
  /// stream placed `headroom` bytes in; the returned region covers those
  /// bytes, for the caller to fill (a record that goes out in one write with
  /// the stream), and the stream.
  std::span<char> CompressBehind(std::size_t headroom, std::string_view input, ByteBuffer& output);

 private:
  libdeflate_compressor* compressor_;
  // Kept from call to call: fresh pages for every entry cost more than the
  // compression of a small file. Not zero-filled, so the untouched tail of the
  // worst-case size costs no memory.
  ByteBuffer output_;
};

/// The CRC-32 (ISO 3309, as ZIP uses it) of `bytes`.
std::uint32_t Crc32(std::string_view bytes);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_DEFLATE_H_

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
/// memory and its output buffer for its lifetime; not for use from two threads
/// at once.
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

  /// As Compress, with the stream placed `headroom` bytes into the output
  /// buffer; the returned region covers those bytes, for the caller to fill
  /// (a record that goes out in one write with the stream), and the stream.
  std::span<char> CompressBehind(std::size_t headroom, std::string_view input);

  /// Frees the output buffer when it holds more than `limit` bytes, so that a
  /// large entry's buffer does not stay alive beside the next one's.
  void ReleaseAbove(std::size_t limit);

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

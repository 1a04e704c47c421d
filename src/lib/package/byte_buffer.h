// Working memory for whole files and their compressed form: an uninitialised
// byte region that grows on request. Regions of 2 MiB and more are mapped with
// a hint for huge pages, so that filling tens of megabytes costs a few hundred
// page faults instead of thousands (about a sixth of the time of a large
// archive went into faulting in fresh 4 KiB pages).
#ifndef QUILLMERE_LIB_PACKAGE_BYTE_BUFFER_H_
#define QUILLMERE_LIB_PACKAGE_BYTE_BUFFER_H_

#include <cstddef>

namespace quillmere {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  char* data() { return data_; }
  std::size_t capacity() const { return capacity_; }

  /// Makes room for at least `capacity` bytes, keeping the first `keep` bytes
  /// (at most the old capacity). Untouched bytes cost no memory. Returns false,
  /// with the buffer unchanged, when memory runs out.
  bool Grow(std::size_t capacity, std::size_t keep = 0);

  /// Gives the memory back to the system.
  void Release();

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_BYTE_BUFFER_H_

// Test support: archives read back by programs other than our writer.
#ifndef QUILLMERE_LIB_PACKAGE_ZIP_CHECK_H_
#define QUILLMERE_LIB_PACKAGE_ZIP_CHECK_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::testing {

/// One entry as Python's zipfile reads it from the central directory.
struct ListedEntry {
  std::string name;
  std::string raw_name;  // the name's bytes as stored
  unsigned flags = 0;
  unsigned create_version = 0;
  unsigned create_system = 0;
  unsigned extract_version = 0;
  std::uint64_t external_attr = 0;
  unsigned method = 0;
  std::vector<int> date_time;  // year, month, day, hour, minute, second
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t header_offset = 0;
  std::string content;  // empty when not asked for
};

/// The entries of `archive` in directory order, with their contents when
/// `with_content`. Fails the test when zipfile cannot read it.
std::vector<ListedEntry> ListArchive(const std::filesystem::path& archive, bool with_content = true);

/// ListArchive of each of `archives`, with one run of the reader for all.
std::vector<std::vector<ListedEntry>> ListArchives(const std::vector<std::filesystem::path>& archives,
                                                   bool with_content = true);

/// Tests `archive` with Info-ZIP unzip -t, Python's zipfile, 7-Zip and bsdtar.
/// Returns "" when all accept it, else what each refusing reader said.
std::string ReadersRefusal(const std::filesystem::path& archive);

/// ReadersRefusal of each of `archives`, with `readers` among "unzip -t",
/// "zipfile", "7z t" and "bsdtar": "" when all accept all, else one line per
/// refusal naming the reader and the archive.
std::string ReadersRefusal(const std::vector<std::filesystem::path>& archives,
                           const std::vector<std::string>& readers);

/// `count` pseudo-random bytes (incompressible), the same for the same `seed`.
std::string RandomBytes(std::size_t count, unsigned seed);

/// `count` bytes of `file` from `offset`.
std::string ReadBytes(const std::filesystem::path& file, std::uint64_t offset, std::size_t count);

/// Little-endian field of `bytes` at `at`, `width` bytes wide.
std::uint64_t Field(const std::string& bytes, std::size_t at, std::size_t width);

}  // namespace quillmere::testing

#endif  // QUILLMERE_LIB_PACKAGE_ZIP_CHECK_H_

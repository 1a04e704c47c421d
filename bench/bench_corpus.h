// The benchmark's repositories: deterministic generated commits of a fixed
// shape, whose text compresses about as source code does.
#ifndef QUILLMERE_BENCH_BENCH_CORPUS_H_
#define QUILLMERE_BENCH_BENCH_CORPUS_H_

#include <cstdint>
#include <filesystem>
#include <string>

namespace quillmere::bench {

/// What a generated commit changed.
struct Corpus {
  std::string name;
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  std::filesystem::path largest;
  std::uint64_t largest_size = 0;
};

/// A repository at `repo` (created) whose last commit adds 20,000 source-like
/// text files of 200 B to 40 KB (most of them small, about 60 MB in all) in
/// folders nested one to five deep.
Corpus MakeManySmallFiles(const std::filesystem::path& repo);

/// A repository at `repo` (created) whose last commit adds 3,000 files of
/// about 300 MB: tiny and mid-sized text, some incompressible binaries and a
/// few text and binary files of 20-50 MB.
Corpus MakeFewLargeFiles(const std::filesystem::path& repo);

}  // namespace quillmere::bench

#endif  // QUILLMERE_BENCH_BENCH_CORPUS_H_

/*
 * Builds deterministic benchmark repositories. A seeded generator drives SourceText, which makes a
 * vocabulary in which a few words are common and emits indented, code-like lines. Builder makes
 * one 24 MiB pool of that text and writes each text file as a slice of the pool and each binary
 * file as random words. It also tallies the file count, total bytes and the largest file into a
 * Corpus. Builder's constructor creates the repository with a first commit, each Add writes one
 * file, and Commit makes the second commit and returns the tallies.
 */
#include "bench_corpus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace quillmere::bench {

namespace {

// A small, fast generator: the content only has to be reproducible.
struct Random {
  std::uint64_t state;
  std::uint64_t Next() {
    // One linear congruential step; the modulus is the 64-bit wraparound.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Drops the low 17 bits, whose periods are short in a power-of-two generator, leaving 47 bits.
    return state >> 17;
  }
  // The modulo is slightly biased, which does not matter when the content only has to be
  // reproducible.
  std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(Next() % bound); }
  // Uses the low 30 bits, so the result lies in [0, 1).
  double Unit() { return static_cast<double>(Next() % (1u << 30)) / (1u << 30); }
};

// Source-like text: statements over a vocabulary in which a few names are
// frequent and most are rare, indented, with comments. Level-6 Deflate gets it
// to about a quarter of its size, as it does real code.
class SourceText {
 public:
  explicit SourceText(Random& random) : random_(random) {
    static const char* const kSyllables[] = {"get", "set", "buf", "len", "pos", "name", "file",
                                             "path", "node", "list", "map", "key", "val", "err",
                                             "data", "size", "next", "prev", "item", "count",
                                             "read", "write", "open", "close", "find", "entry"};
    // Words may come out the same more than once; a duplicate only makes that word more frequent.
    for (int i = 0; i < 2500; ++i) {
      std::string word;
      const int parts = 1 + static_cast<int>(random_.Below(3));
      for (int p = 0; p < parts; ++p) {
        if (p > 0) word += random_.Below(2) ? "_" : "";
        word += kSyllables[random_.Below(std::size(kSyllables))];
      }
      if (random_.Below(4) == 0) word += std::to_string(random_.Below(100));
      words_.push_back(word);
    }
  }

  std::string Make(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 200);
    int depth = 0;
    while (text.size() < bytes) {
      std::string line(static_cast<std::size_t>(2 * depth), ' ');
      switch (random_.Below(10)) {
        case 0:
          line += "// " + Word() + " " + Word() + " the " + Word() + " of " + Word() + ".";
          break;
        case 1:
          if (depth < 4) {
            line += "if (" + Word() + "." + Word() + "() != " + Word() + ") {";
            ++depth;
          } else {
            line += "return " + Word() + ";";
          }
          break;
        case 2:
          if (depth > 0) {
            // Takes back two spaces of indentation so the brace lines up with the line that opened
            // the block; depth > 0 guarantees those spaces are there.
            line.resize(line.size() - 2);
            line += "}";
            --depth;
          } else {
            // At depth 0 there is nothing to close, so a new function starts instead and depth
            // becomes 1.
            line = "void " + Word() + "::" + Word() + "(const " + Word() + "& " + Word() + ") {";
            depth = 1;
          }
          break;
        case 3:
          line += "return " + Word() + "->" + Word() + "(" + Number() + ");";
          break;
        case 4:
          line += "std::vector<" + Word() + "> " + Word() + " = " + Word() + "(" + Word() + ");";
          break;
        default:
          line += "auto " + Word() + " = " + Word() + "(" + Word() + ", " + Number() + ");";
          break;
      }
      text += line;
      text += '\n';
    }
    // Cuts off the overshoot of the last line, possibly in the middle of that line.
    text.resize(bytes);
    return text;
  }

 private:
  const std::string& Word() {
    const double u = random_.Unit();
    // Cubing skews the index toward the front: u = 0.5 gives index 312 of 2,500, so half of all
    // draws come from the first eighth of the words.
    return words_[static_cast<std::size_t>(u * u * u * static_cast<double>(words_.size()))];
  }
  // Half the time a small number from 0 to 15, otherwise one up to 99,999.
  std::string Number() { return std::to_string(random_.Below(random_.Below(2) ? 16 : 100000)); }

  Random& random_;
  std::vector<std::string> words_;
};

// Text files are slices of one pool from random offsets, so that generating
// hundreds of megabytes stays quick.
constexpr std::size_t kPoolBytes = 24u << 20;

void WriteSlice(const fs::path& path, std::size_t size, const std::string& pool, Random& random) {
  std::ofstream out(path, std::ios::binary);
  // Starts at a random offset; after reaching the pool's end, the loop continues from offset 0, so
  // a file larger than the pool repeats it.
  std::size_t at = random.Below(pool.size());
  for (std::size_t written = 0; written < size;) {
    const std::size_t take = std::min(size - written, pool.size() - at);
    out.write(pool.data() + at, static_cast<std::streamsize>(take));
    written += take;
    at = 0;
  }
}

// Incompressible bytes, like images or archives already compressed.
void WriteBinary(const fs::path& path, std::size_t size, Random& random) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> chunk(8192);
  for (std::size_t written = 0; written < size;) {
    // Next gives only 47 bits, so a second draw shifted left by 32 fills the upper bits.
    for (auto& word : chunk) word = random.Next() ^ (random.Next() << 32);
    const std::size_t take = std::min(chunk.size() * 8, size - written);
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(take));
    written += take;
  }
}

void Shell(const std::string& command) {
  // Any failing command ends the whole program, so nothing goes on with a half-built repository.
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// A repository with one first commit, and the generated files as the second.
class Builder {
 public:
  Builder(const fs::path& repo, std::string name, std::uint64_t seed)
      : repo_(repo), random_{seed}, text_(random_) {
    corpus_.name = std::move(name);
    fs::create_directories(repo_);
    // Sets a local identity so the commit works without any global Git settings.
    Shell("cd '" + repo_.string() +
          "' && git init -q -b main . && git config user.name Bench && "
          "git config user.email bench@example.invalid && git config core.compression 0 && "
          "echo start > start.txt && git add -A && git commit -q -m start");
    // The pool draws from random_ too, so a given seed always yields the same pool and the same
    // files.
    pool_ = text_.Make(kPoolBytes);
  }

  Random& random() { return random_; }

  void Add(const std::string& relative, std::size_t size, bool text) {
    const fs::path path = repo_ / relative;
    fs::create_directories(path.parent_path());
    // Both writers advance random_, so the order of the Add calls decides every file's content.
    text ? WriteSlice(path, size, pool_, random_) : WriteBinary(path, size, random_);
    ++corpus_.files;
    corpus_.bytes += size;
    // The strict comparison keeps the first file when several share the largest size.
    if (size > corpus_.largest_size) corpus_.largest_size = size, corpus_.largest = path;
  }

  Corpus Commit() {
    Shell("cd '" + repo_.string() + "' && git add -A && git commit -q -m 'the change'");
    return corpus_;
  }

 private:
  fs::path repo_;
  Random random_;
  SourceText text_;
  std::string pool_;
  Corpus corpus_;
};

}  // namespace

Corpus MakeManySmallFiles(const fs::path& repo) {
  Builder builder(repo, "20,000 small files", 20260101);
  Random& random = builder.random();
  // Fan-out per level: 6, 30, 120, 480 and 1,440 folders at depths one to five.
  constexpr std::size_t kFanOut[] = {6, 5, 4, 4, 3};
  static const char* const kExtensions[] = {".cc", ".h", ".txt", ".md", ".py", ".js"};
  for (int i = 0; i < 20000; ++i) {
    std::string relative;
    const std::size_t depth = 1 + random.Below(5);
    for (std::size_t level = 0; level < depth; ++level) {
      relative += "m" + std::to_string(random.Below(kFanOut[level])) + "/";
    }
    relative += "f" + std::to_string(i) + kExtensions[random.Below(std::size(kExtensions))];
    // 200 B to 40 KB, most near the small end: about 3 KB on average.
    const double u = random.Unit();
    // u³ lies in [0, 1), so sizes range from 200 B to just under 40,000 B; u = 0.5 gives 200 ×
    // 200^0.125 ≈ 388 B.
    const auto size = static_cast<std::size_t>(200.0 * std::pow(200.0, u * u * u));
    builder.Add(relative, size, true);
  }
  return builder.Commit();
}

Corpus MakeFewLargeFiles(const fs::path& repo) {
  Builder builder(repo, "3,000 files of 300 MB", 20261216);
  Random& random = builder.random();
  // 2,006 + 950 + 40 + 4 single files make the 3,000 files.
  for (int i = 0; i < 2006; ++i) {  // tiny files
    builder.Add("tiny/d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".txt",
                20 + random.Below(2000), true);
  }
  for (int i = 0; i < 950; ++i) {  // source and documents
    builder.Add("src/m" + std::to_string(i % 25) + "/unit" + std::to_string(i) + ".cc",
                20000 + random.Below(240000), true);
  }
  for (int i = 0; i < 40; ++i) {  // already compressed
    builder.Add("assets/blob" + std::to_string(i) + ".png", 100000 + random.Below(1900000), false);
  }
  // The largest is this 50 MiB file.
  builder.Add("data/big-log.txt", 50u << 20, true);
  builder.Add("data/dump.sql", 35u << 20, true);
  builder.Add("data/table.csv", 25u << 20, true);
  builder.Add("assets/video.mp4", 20u << 20, false);
  return builder.Commit();
}

}  // namespace quillmere::bench

// Test support: temporary folders and small Git repositories made with the
// real Git program. For tests only.
#ifndef QUILLMERE_TESTING_TEST_REPO_H_
#define QUILLMERE_TESTING_TEST_REPO_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::testing {

/// A fresh folder under the system's temporary folder, removed with its tree
/// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  /// Writes `content` to `relative` below the folder, creating its parents.
  void WriteFile(const std::filesystem::path& relative, std::string_view content) const;
  std::string ReadFile(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

/// Runs `script` with /bin/sh in `folder`; the test fails when it exits non-zero.
/// Returns what it printed on standard output.
std::string Shell(const std::filesystem::path& folder, const std::string& script);

/// A Git repository in a temporary folder, with a committer identity of its own.
class TestRepo : public TempDir {
 public:
  TestRepo();
  /// Stages everything and commits with `subject`; allows an empty commit.
  void Commit(const std::string& subject) const;
  /// Runs git with `arguments` (one shell-quoted text) in the repository.
  std::string Git(const std::string& arguments) const;
};

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTING_TEST_REPO_H_

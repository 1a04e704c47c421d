/*
 * Builds throwaway folders and Git repositories for tests. TempDir makes a unique folder with
 * mkdtemp and deletes its whole tree when destroyed. Shell changes into a folder, runs a script
 * through popen and collects its standard output. TestRepo is a TempDir that uses Shell to
 * initialise Git in its folder with an identity of its own, so Commit and Git act on that folder
 * only.
 */
#include "testing/test_repo.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <array>
#include <fstream>
#include <sstream>

namespace quillmere::testing {

TempDir::TempDir() {
  // mkdtemp replaces the trailing six X characters in place, so the buffer must be writable and
  // end in them.
  std::string pattern = (std::filesystem::temp_directory_path() / "quillmere-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors go into this code instead of being thrown, since a throwing destructor would end the
  // program.
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable first.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::WriteFile(const std::filesystem::path& relative, std::string_view content) const {
  const std::filesystem::path full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << full;
}

std::string TempDir::ReadFile(const std::filesystem::path& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string Shell(const std::filesystem::path& folder, const std::string& script) {
  // The folder is single-quoted so paths with spaces work, and the script runs only if cd
  // succeeds.
  const std::string command = "cd '" + folder.string() + "' && " + script;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "popen failed: " << command;
    return {};
  }
  std::string output;
  std::array<char, 4096> buffer;
  size_t count;
  while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), count);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << "command failed: " << command;
  return output;
}

TestRepo::TestRepo() {
  Shell(path(),
        "git init -q -b main . && git config user.name Tester && "
        "git config user.email tester@example.invalid && git config commit.gpgsign false");
}

void TestRepo::Commit(const std::string& subject) const {
  Shell(path(), "git add -A && git commit -q --allow-empty --allow-empty-message -m '" + subject + "'");
}

std::string TestRepo::Git(const std::string& arguments) const { return Shell(path(), "git " + arguments); }

}  // namespace quillmere::testing

// For tests: small shell programs standing in for Git, and scoped environment
// variables (PATH, the user's Git config file).
#ifndef QUILLMERE_LIB_GIT_FAKE_PROGRAM_H_
#define QUILLMERE_LIB_GIT_FAKE_PROGRAM_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>

#include "testing/test_repo.h"

namespace quillmere::testing {

/// Writes an executable /bin/sh script `name` with `body` into `folder` and
/// returns its full path.
inline std::string WriteProgram(const TempDir& folder, const std::string& name,
                                const std::string& body, mode_t mode = 0755) {
  folder.WriteFile(name, "#!/bin/sh\n" + body + "\n");
  const std::string path = (folder.path() / name).string();
  chmod(path.c_str(), mode);
  return path;
}

/// Sets the environment variable `name` for the life of the object, then
/// restores it (or removes it when it was not set).
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str())) old_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

/// Sets PATH for the life of the object, then restores it.
class ScopedPath : public ScopedVariable {
 public:
  explicit ScopedPath(const std::string& value) : ScopedVariable("PATH", value) {}
};

}  // namespace quillmere::testing

#endif  // QUILLMERE_LIB_GIT_FAKE_PROGRAM_H_

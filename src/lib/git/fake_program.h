// For tests: small shell programs standing in for Git, and a scoped PATH.
#ifndef QUILLMERE_LIB_GIT_FAKE_PROGRAM_H_
#define QUILLMERE_LIB_GIT_FAKE_PROGRAM_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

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

/// Sets PATH for the life of the object, then restores it.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    if (const char* old = getenv("PATH")) old_ = old;
    setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (old_) {
      setenv("PATH", old_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace quillmere::testing

#endif  // QUILLMERE_LIB_GIT_FAKE_PROGRAM_H_

// The answers of the repository queries, as the command surface sends them on.
#ifndef QUILLMERE_LIB_GIT_RECORDS_H_
#define QUILLMERE_LIB_GIT_RECORDS_H_

#include <string>
#include <vector>

namespace quillmere {

/// The commit N steps back from the head. Fields in JSON order.
struct CommitInfo {
  /// The full commit id as Git prints it; empty when Git printed no line.
  std::string hash;
  /// The subject line; empty when Git printed fewer than two lines.
  std::string message;
};

/// The paths one commit changed: every non-blank line of Git's list, unchanged
/// and in Git's order. May be empty.
struct ChangedFiles {
  std::vector<std::string> files;
};

/// Whether the Git program answered its version query with exit code 0, and
/// what it printed then (trimmed; empty when not valid). Fields in JSON order.
struct GitValidation {
  bool valid = false;
  std::string version;
};

}  // namespace quillmere

#endif  // QUILLMERE_LIB_GIT_RECORDS_H_

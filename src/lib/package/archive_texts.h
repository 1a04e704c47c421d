// The two texts that describe a change package: "readme.txt" inside the
// archive and "manifest.txt" beside it. UTF-8, LF line ends, values unchanged.
#ifndef QUILLMERE_LIB_PACKAGE_ARCHIVE_TEXTS_H_
#define QUILLMERE_LIB_PACKAGE_ARCHIVE_TEXTS_H_

#include <chrono>
#include <string>
#include <vector>

#include "lib/git/records.h"

namespace quillmere {

/// The text of "readme.txt": a titled header, the commit, `date_text`, the
/// count of `included_paths`, the exclusion patterns as received (the line only
/// when there is at least one) and the paths between two rules. Pure.
std::string build_readme_text(const CommitInfo& commit, const std::string& date_text,
                              const std::vector<std::string>& exclude_patterns,
                              const std::vector<std::string>& included_paths);

/// The text of "manifest.txt": the commit id, then one "- " line per path. Pure.
std::string build_manifest_text(const CommitInfo& commit,
                                const std::vector<std::string>& included_paths);

/// `moment` in the system's local time zone as "%Y-%m-%d %H:%M:%S".
std::string FormatLocalDate(std::chrono::system_clock::time_point moment);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_ARCHIVE_TEXTS_H_

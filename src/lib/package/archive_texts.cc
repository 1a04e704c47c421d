/*
 * Builds the readme and manifest texts by plain string concatenation from a CommitInfo and the
 * path lists, and formats a time point as local date text.
 */
#include "lib/package/archive_texts.h"

#include <time.h>

#include <cstdio>

namespace quillmere {

namespace {

const std::string kEqualsRule(40, '=');
const std::string kHyphenRule(40, '-');

}  // namespace

std::string build_readme_text(const CommitInfo& commit, const std::string& date_text,
                              const std::vector<std::string>& exclude_patterns,
                              const std::vector<std::string>& included_paths) {
  std::string text;
  // The header is a rule, the title and a rule, each rule 40 characters, then a blank line.
  text += kEqualsRule + "\nQuillmere\n" + kEqualsRule + "\n\n";
  text += "Commit : " + commit.hash + "\n";
  text += "Message: " + commit.message + "\n";
  text += "Date   : " + date_text + "\n\n";
  // The count is taken from the included paths, not from the patterns.
  text += "Files  : " + std::to_string(included_paths.size()) + "\n";
  if (!exclude_patterns.empty()) {
    text += "Exclude: ";
    // Patterns are joined by ", " without change, so {"", "doc"} gives "Exclude: , doc".
    for (size_t i = 0; i < exclude_patterns.size(); ++i) {
      if (i > 0) text += ", ";
      text += exclude_patterns[i];
    }
    text += "\n";
  }
  // With no paths, the two hyphen rules follow each other directly.
  text += "\n" + kHyphenRule + "\n";
  for (const std::string& path : included_paths) text += path + "\n";
  text += kHyphenRule + "\n";
  return text;
}

std::string build_manifest_text(const CommitInfo& commit,
                                const std::vector<std::string>& included_paths) {
  std::string text = "Commit ID: " + commit.hash + "\nIncluded Files:\n";
  for (const std::string& path : included_paths) text += "- " + path + "\n";
  return text;
}

std::string FormatLocalDate(std::chrono::system_clock::time_point moment) {
  const time_t seconds = std::chrono::system_clock::to_time_t(moment);
  struct tm local;
  // localtime_r does not promise to read TZ again; tzset makes the zone current.
  tzset();
  // If the conversion fails, the result is an empty string.
  if (localtime_r(&seconds, &local) == nullptr) return {};
  // By hand rather than strftime, whose %Y does not fill a year below 1000.
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, so tm_year 124 and tm_mon 2 give "2024-03"; %04d
  // pads year 999 to "0999".
  const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d",
                                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                   local.tm_hour, local.tm_min, local.tm_sec);
  return std::string(text, static_cast<size_t>(length));
}

}  // namespace quillmere

/*
 * Checks the exact readme and manifest layouts, including empty patterns, backslashes and
 * non-ASCII text, and local date formatting under several TZ settings. The readme cases share the
 * header and commit lines and differ only after the Date line.
 */
#include "lib/package/archive_texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

namespace quillmere {
namespace {

using namespace std::chrono;

const std::string kHead = std::string(40, '=') + "\nQuillmere\n" + std::string(40, '=') + "\n\n";
const std::string kRule = std::string(40, '-') + "\n";

TEST(ReadmeTextTest, Layouts) {
  const CommitInfo commit{"0123abcd", "Fix the 日本 layout"};
  const struct {
    const char* name;
    CommitInfo commit;
    std::vector<std::string> patterns;
    std::vector<std::string> paths;
    std::string tail;  // everything after the "Date" line
  } cases[] = {
      {"no patterns, no paths", commit, {}, {}, "\nFiles  : 0\n\n" + kRule + kRule},
      {"one empty pattern", commit, {""}, {}, "\nFiles  : 0\nExclude: \n\n" + kRule + kRule},
      {"patterns as received",
       commit,
       {"", " .PDF", "doc"},
       {"src/a.c", "docs\\x.md", "名前.txt"},
       "\nFiles  : 3\nExclude: ,  .PDF, doc\n\n" + kRule + "src/a.c\ndocs\\x.md\n名前.txt\n" + kRule},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_readme_text(c.commit, "2024-01-02 03:04:05", c.patterns, c.paths),
              kHead + "Commit : 0123abcd\nMessage: Fix the 日本 layout\nDate   : 2024-01-02 03:04:05\n" +
                  c.tail)
        << c.name;
  }
  // A default CommitInfo and an empty date leave every label with nothing after it.
  EXPECT_EQ(build_readme_text({}, "", {}, {}),
            kHead + "Commit : \nMessage: \nDate   : \n\nFiles  : 0\n\n" + kRule + kRule);
}

TEST(ManifestTextTest, Layouts) {
  EXPECT_EQ(build_manifest_text({"abc", "subject"}, {}), "Commit ID: abc\nIncluded Files:\n");
  EXPECT_EQ(build_manifest_text({"abc", "subject"}, {"a/b.txt", "c\\d", "名前"}),
            "Commit ID: abc\nIncluded Files:\n- a/b.txt\n- c\\d\n- 名前\n");
}

TEST(FormatLocalDateTest, LocalZoneWithItsSummerTime) {
  const char* saved = getenv("TZ");
  const std::string previous = saved ? saved : "";
  const struct {
    const char* zone;
    system_clock::time_point moment;
    const char* text;
  } cases[] = {
      {"UTC0", sys_days{2024y / 3 / 5} + 1h + 2min + 3s + 900ms, "2024-03-05 01:02:03"},
      {"JST-9", sys_days{2024y / 12 / 31} + 20h, "2025-01-01 05:00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", sys_days{2024y / 1 / 15} + 12h, "2024-01-15 13:00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", sys_days{2024y / 7 / 15} + 12h, "2024-07-15 14:00:00"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    EXPECT_EQ(FormatLocalDate(c.moment), c.text) << c.zone;
  }
  // TZ is restored and tzset is called so that later code sees the restored zone.
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace quillmere

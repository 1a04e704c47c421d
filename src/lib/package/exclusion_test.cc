/*
 * Table-driven tests for the lower-casing, exclusion and entry-name helpers: each table pairs an
 * input with its expected output, and a loop checks every row, printing the input on failure.
 */
#include "lib/package/exclusion.h"

#include <gtest/gtest.h>

#include "lib/package/lower_case.h"

namespace quillmere {
namespace {

TEST(ToLowerCaseTest, FullMappingWithFinalSigmaAndNoLanguageRules) {
  const struct {
    const char* text;
    const char* lower;
  } cases[] = {
      {"Guide/Intro.PDF", "guide/intro.pdf"},
      {"\u0130stanbul", "i\u0307stanbul"},  // one capital, two characters
      {"TITLE", "title"},                    // no Turkish dotless i
      {"\u039F\u0394\u039F\u03A3 \u03A3", "\u03BF\u03B4\u03BF\u03C2 \u03C3"},  // final sigma
      {"\u00C0\u00C9/\u0416", "\u00E0\u00E9/\u0436"},
      {"\u212A", "k"},  // Kelvin sign
      {"bad \xff byte", "bad \xff byte"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToLowerCase(c.text), c.lower) << c.text;
}

TEST(IsExcludedTest, LowerCasedTrimmedPlainSubstrings) {
  const struct {
    const char* path;
    std::vector<std::string> patterns;
    bool excluded;
  } cases[] = {
      {"guide/Intro.pdf", {" .PDF "}, true},
      {"src/Document.txt", {"doc"}, true},
      {"docs/readme.md", {"doc"}, true},
      {"adocument", {"doc"}, true},
      {"src/main.c", {"doc"}, false},
      {"docs/readme.md", {"docs\\"}, false},  // Git prints slashes, never backslashes
      {"docs\\readme.md", {"docs\\"}, true},
      {"src/main.c", {"", " ", "\u3000"}, false},  // blank patterns never match
      {"src/main.c", {}, false},
      {"a.min.js", {"*.js"}, false},  // no wildcards
      {"src/main.c", {"zzz", "MAIN"}, true},
      {"\u0130stanbul/x", {"i\u0307s"}, true},
      {"archive.ZIP", {".pdf", ".zip", ".docx"}, true},
  };
  for (const auto& c : cases) {
    // Path and patterns both go through the same lowering before the check, so only the first
    // pattern is named in a failure message.
    EXPECT_EQ(is_excluded(ToLowerCase(c.path), LowerCasePatterns(c.patterns)), c.excluded)
        << c.path << " with " << (c.patterns.empty() ? "no pattern" : "'" + c.patterns[0] + "'");
  }
}

TEST(ToEntryNameTest, OnlyBackslashesChange) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"src/main.c", "src/main.c"},
      {"src\\win\\x.c", "src/win/x.c"},
      {"/abs/../x", "/abs/../x"},
      {"\"\\346\\227\\245.txt\"", "\"/346/227/245.txt\""},
      {"Mixed/Case\u00C9.txt", "Mixed/Case\u00C9.txt"},
  };
  // The quoted octal-escaped name shows that escapes are not decoded: their backslashes turn into
  // slashes too.
  for (const auto& c : cases) EXPECT_EQ(to_entry_name(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace quillmere

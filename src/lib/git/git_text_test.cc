/*
 * Table tests for line splitting, for path unquoting (malformed quoting must come back untouched),
 * and for HEAD~n naming up to the largest uint32 offset.
 */
#include "lib/git/git_text.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

struct LinesCase {
  const char* name;
  // A string_view, so that a case can hold an embedded NUL.
  std::string_view text;
  std::vector<std::string> lines;
};

TEST(OutputLinesTest, Cases) {
  // Each case pins one rule: a final LF, a CR only before an LF, one CR per line, inner empty
  // lines, no trimming, and NUL as an ordinary byte.
  const LinesCase cases[] = {
      {"empty text has no lines", "", {}},
      {"a lone LF is one empty line", "\n", {""}},
      {"final LF adds no empty line", "a\nb\n", {"a", "b"}},
      {"last piece without LF is kept", "a\nb", {"a", "b"}},
      {"CR LF loses the CR", "a\r\nb\r\n", {"a", "b"}},
      {"only one CR goes before LF", "a\r\r\n", {"a\r"}},
      {"CR not before LF stays", "a\rb\n", {"a\rb"}},
      {"CR at the very end stays", "a\r", {"a\r"}},
      {"a lone CR LF is one empty line", "\r\n", {""}},
      {"inner empty lines stay", "a\n\n\nb", {"a", "", "", "b"}},
      {"lines are not trimmed", " a \n\tb\t", {" a ", "\tb\t"}},
      {"NUL is ordinary", std::string_view("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(output_lines(c.text), c.lines) << c.name;
  }
}

TEST(UnquoteGitPathTest, Cases) {
  // A malformed case expects the whole line back, its quotes included, never a partly decoded
  // name.
  const struct {
    const char* name;
    std::string_view line;
    std::string_view path;
  } cases[] = {
      {"plain text stands", "src/a.c", "src/a.c"},
      {"UTF-8 text stands", "日本.txt", "日本.txt"},
      {"quote and backslash", R"("a\"b\\c")", "a\"b\\c"},
      {"named control escapes", R"("\a\b\t\n\v\f\r")", "\a\b\t\n\v\f\r"},
      {"octal bytes", R"("caf\351.txt")", "caf\xe9.txt"},
      {"octal UTF-8 and DEL", R"("\346\227\245 \177")", "\xe6\x97\xa5 \x7f"},
      {"octal NUL and top byte", R"("\000\377")", std::string_view("\0\xff", 2)},
      {"raw UTF-8 inside quotes", R"("日本\t.txt")", "日本\t.txt"},
      {"blanks inside quotes stay", R"(" a ")", " a "},
      {"empty quotes", R"("")", ""},
      // Malformed quoting is no escape form of Git's: the line is the name.
      {"lone quote", "\"", "\""},
      {"quote at one end only", "\"abc", "\"abc"},
      {"unknown escape", R"("a\qb")", R"("a\qb")"},
      {"octal above 377", R"("\400")", R"("\400")"},
      {"short octal", R"("\35")", R"("\35")"},
      {"escape before the closing quote", R"("a\")", R"("a\")"},
      {"bare quote inside", R"("a"b")", R"("a"b")"},
      {"blank outside the quotes", R"( "a\tb")", R"( "a\tb")"},
  };
  // The octal cases cover NUL and byte 255, which a name of bytes must keep as they are.
  for (const auto& c : cases) EXPECT_EQ(UnquoteGitPath(c.line), c.path) << c.name;
}

TEST(CommitDesignationTest, Cases) {
  EXPECT_EQ(commit_designation(0), "HEAD~0");
  EXPECT_EQ(commit_designation(1), "HEAD~1");
  EXPECT_EQ(commit_designation(1000000), "HEAD~1000000");
  // The largest uint32 checks that the offset is printed unsigned, without wrapping.
  EXPECT_EQ(commit_designation(4294967295u), "HEAD~4294967295");
}

}  // namespace
}  // namespace quillmere

#include "lib/git/git_text.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

struct LinesCase {
  const char* name;
  std::string_view text;
  std::vector<std::string> lines;
};

TEST(OutputLinesTest, Cases) {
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

TEST(CommitDesignationTest, Cases) {
  EXPECT_EQ(commit_designation(0), "HEAD~0");
  EXPECT_EQ(commit_designation(1), "HEAD~1");
  EXPECT_EQ(commit_designation(1000000), "HEAD~1000000");
  EXPECT_EQ(commit_designation(4294967295u), "HEAD~4294967295");
}

}  // namespace
}  // namespace quillmere

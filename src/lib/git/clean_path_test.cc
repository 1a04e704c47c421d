/*
 * Table tests of clean_path's three passes, run in order once each, and a test showing that
 * cleaning twice can change the result.
 */
#include "lib/git/clean_path.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

struct CleanCase {
  const char* name;
  const char* input;
  const char* expected;
};

TEST(CleanPathTest, Cases) {
  // The order of the passes decides the two quote cases. The quote pass runs first, so a quote
  // pair around 'a' goes and then the apostrophes go. With apostrophes outermost, the quote pass
  // finds none at the ends, so the inner quotes stay.
  const CleanCase cases[] = {
      {"plain", "C:\\repo", "C:\\repo"},
      {"blanks around quotes go with them", "  \"C:\\repo\"  ", "C:\\repo"},
      {"several quotes at an end", "\"\"\"a\"\"", "a"},
      {"apostrophes inside quotes go", "\"'a'\"", "a"},
      {"quotes inside apostrophes stay", "'\"a\"'", "\"a\""},
      {"blank inside quotes stays", "\" a \"", " a "},
      {"empty", "", ""},
      {"blanks around empty quotes", "  \"\"  ", ""},
      {"quote blank quote", "\" \"", " "},
      {"tab", "\ta\t", "a"},
      {"no-break space", "\u00a0a\u00a0", "a"},
      {"ideographic space", "\u3000a\u3000", "a"},
      {"line separators", "\u2028\u2029a\u0085", "a"},
      {"zero-width space stays", "\u200ba\u200b", "\u200ba\u200b"},
      {"byte-order mark stays", "\ufeffa", "\ufeffa"},
      {"inner blanks stay", " a b ", "a b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_path(c.input), c.expected) << c.name;
  }
}

// The first cleaning drops the quotes but keeps the blank that was inside them. Only a second
// white-space pass removes it.
TEST(CleanPathTest, SecondCleaningCanDiffer) {
  const std::string once = clean_path("\" a\"");
  EXPECT_EQ(once, " a");
  EXPECT_EQ(clean_path(once), "a");
}

}  // namespace
}  // namespace quillmere

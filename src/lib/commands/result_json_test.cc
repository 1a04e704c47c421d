#include "lib/commands/result_json.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(ResultJsonTest, RecordsKeepFieldOrder) {
  // Values chosen so that a sorted writer would put the members the other way round.
  EXPECT_EQ(ToJsonText(CommitInfo{"0123abcd", "Fix \"quoted\"\tthing 日本語"}),
            R"({"hash":"0123abcd","message":"Fix \"quoted\"\tthing 日本語"})");
  EXPECT_EQ(ToJsonText(CommitInfo{"", ""}), R"({"hash":"","message":""})");
  EXPECT_EQ(ToJsonText(GitValidation{true, "git version 2.39.5"}),
            R"({"valid":true,"version":"git version 2.39.5"})");
  EXPECT_EQ(ToJsonText(GitValidation{false, ""}), R"({"valid":false,"version":""})");
}

TEST(ResultJsonTest, ChangedFilesInRecordOrder) {
  EXPECT_EQ(ToJsonText(ChangedFiles{}), R"({"files":[]})");
  EXPECT_EQ(ToJsonText(ChangedFiles{{"z.txt", " a.txt", "\"\\346\\227\\245.txt\"", "日.txt"}}),
            R"({"files":["z.txt"," a.txt","\"\\346\\227\\245.txt\"","日.txt"]})");
}

}  // namespace
}  // namespace quillmere

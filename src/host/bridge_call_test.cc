#include "host/bridge_call.h"

#include <gtest/gtest.h>

namespace quillmere::host {
namespace {

TEST(BridgeReplyTest, WrapsValuesAndErrors) {
  EXPECT_EQ(SuccessReply(R"({"valid":true,"version":"git version 2.39.5"})"),
            R"({"ok":true,"value":{"valid":true,"version":"git version 2.39.5"}})");
  EXPECT_EQ(SuccessReply("null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(ErrorReply("Command host:log|log not allowed by ACL"),
            R"({"ok":false,"error":"Command host:log|log not allowed by ACL"})");
}

TEST(BridgeReplyTest, KeepsUnicodeAndReplacesIllFormedBytes) {
  EXPECT_EQ(CompactJson("作成失敗: \"x\"\n"), "\"作成失敗: \\\"x\\\"\\n\"");
  EXPECT_EQ(CompactJson(std::string("a\xFF" "b")), "\"a\xEF\xBF\xBD" "b\"");
}

}  // namespace
}  // namespace quillmere::host

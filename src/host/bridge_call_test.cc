#include "host/bridge_call.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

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

// A file's bytes travel as a byte array and reach the page as the array of
// their numbers, exactly as an array of those numbers is written; every
// other value's reply is its compact text.
TEST(BridgeReplyTest, ByteArrayIsWrittenAsTheArrayOfItsNumbers) {
  std::vector<std::uint8_t> every(256);
  std::iota(every.begin(), every.end(), 0);
  const std::vector<std::uint8_t> cases[] = {{}, {0}, {255}, {0, 255, 65}, {9, 10, 99, 100}, every};
  for (const auto& bytes : cases) {
    const nlohmann::json numbers(bytes);
    EXPECT_EQ(CompactJson(nlohmann::json::binary(bytes)), numbers.dump()) << numbers.dump();
    EXPECT_EQ(SuccessReplyFor(nlohmann::json::binary(bytes)), SuccessReply(numbers.dump())) << numbers.dump();
  }
  EXPECT_EQ(SuccessReplyFor(nlohmann::json::binary({0, 255, 65})), R"({"ok":true,"value":[0,255,65]})");
  for (const nlohmann::json& value : {nlohmann::json(), nlohmann::json("作成失敗\n"),
                                      nlohmann::json::parse(R"({"a":[1,2.5,"x"],"b":null})")}) {
    EXPECT_EQ(SuccessReplyFor(value), SuccessReply(CompactJson(value))) << value.dump();
  }
}

}  // namespace
}  // namespace quillmere::host

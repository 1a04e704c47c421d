/*
 * Table-driven checks of ArgumentReader's three accessors against their exact failure texts.
 * Payloads are parsed the way the bridge parses them, with integers wider than 64 bits kept as
 * text. The cases cover U32's range edges, how floats and wide integers are named, case-sensitive
 * keys, non-object payloads, and a bytes payload that every accessor refuses with one text.
 */
#include "lib/commands/argument_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/base/bounded_json.h"

namespace quillmere {
namespace {

// As the probe and the bridge read a payload.
CommandPayload Payload(const char* json_text) {
  // value() is taken without a check, so every payload string in these tables must parse. kAsText
  // is what lets a number such as 18446744073709551616 arrive as a wide integer.
  return ParseBoundedJson(json_text, WideIntegers::kAsText).value();
}

// Error texts for the key `offset` of get_commit_info.
std::string OffsetError(const std::string& detail) {
  // The prefix that Failure builds for the key offset of command get_commit_info.
  return "invalid args `offset` for command `get_commit_info`: " + detail;
}

TEST(ArgumentReaderTest, U32AcceptsIntegersInRangeOnly) {
  struct Case {
    const char* payload;
    // Either the accepted number or the whole failure text, compared with the result as one value.
    std::expected<std::uint32_t, std::string> want;
  };
  // 4294967295 is the largest u32 and 4294967296 is one past it. 18446744073709551615 still fits
  // in 64 bits, so it reaches the unsigned range check. The numbers one beyond either 64-bit limit
  // reach the wide-integer branch instead. Floats are traced through FloatText: 1.5e300 has digits
  // "15" and point 301, so 299 zeros are padded; 5e-324 has point -323, so 323 zeros follow "0.";
  // 18446744073709551616.0 has a fraction, so it is a float equal to the double
  // 1.8446744073709552e19. The last case shows that "Offset" does not match "offset".
  const Case cases[] = {
      {R"({"offset":0})", 0u},
      {R"({"offset":7})", 7u},
      {R"({"offset":4294967295})", 4294967295u},
      {R"({"offset":4294967296})",
       std::unexpected(OffsetError("invalid value: integer `4294967296`, expected u32"))},
      {R"({"offset":-1})", std::unexpected(OffsetError("invalid value: integer `-1`, expected u32"))},
      {R"({"offset":-9223372036854775808})",
       std::unexpected(OffsetError("invalid value: integer `-9223372036854775808`, expected u32"))},
      {R"({"offset":3.0})", std::unexpected(OffsetError("invalid type: floating point `3.0`, expected u32"))},
      {R"({"offset":2.5})", std::unexpected(OffsetError("invalid type: floating point `2.5`, expected u32"))},
      {R"({"offset":1e3})", std::unexpected(OffsetError("invalid type: floating point `1000.0`, expected u32"))},
      {R"({"offset":-0.5})", std::unexpected(OffsetError("invalid type: floating point `-0.5`, expected u32"))},
      // Integers past 64 bits keep their own text: the probe's text, and the
      // page's, whose JSON.stringify writes 2**64 as 18446744073709552000.
      {R"({"offset":18446744073709551615})",
       std::unexpected(OffsetError("invalid value: integer `18446744073709551615`, expected u32"))},
      {R"({"offset":18446744073709551616})",
       std::unexpected(OffsetError("invalid value: integer `18446744073709551616`, expected u32"))},
      {R"({"offset":18446744073709552000})",
       std::unexpected(OffsetError("invalid value: integer `18446744073709552000`, expected u32"))},
      {R"({"offset":-9223372036854775809})",
       std::unexpected(OffsetError("invalid value: integer `-9223372036854775809`, expected u32"))},
      {R"({"offset":123456789012345678901234567890123456789012345678901234567890})",
       std::unexpected(OffsetError("invalid value: integer "
                                   "`123456789012345678901234567890123456789012345678901234567890`, expected u32"))},
      // Floating point: the shortest decimal that reads back as the same
      // double, never an exponent, ".0" when it has no point.
      {R"({"offset":1e23})",
       std::unexpected(OffsetError("invalid type: floating point `100000000000000000000000.0`, expected u32"))},
      {R"({"offset":1.8446744073709552e19})",
       std::unexpected(OffsetError("invalid type: floating point `18446744073709552000.0`, expected u32"))},
      {R"({"offset":18446744073709551616.0})",
       std::unexpected(OffsetError("invalid type: floating point `18446744073709552000.0`, expected u32"))},
      {R"({"offset":1.5e300})",
       std::unexpected(OffsetError("invalid type: floating point `15" + std::string(299, '0') +
                                   ".0`, expected u32"))},
      {R"({"offset":1e-7})",
       std::unexpected(OffsetError("invalid type: floating point `0.0000001`, expected u32"))},
      {R"({"offset":5e-324})",
       std::unexpected(OffsetError("invalid type: floating point `0." + std::string(323, '0') +
                                   "5`, expected u32"))},
      {R"({"offset":123.456e1})",
       std::unexpected(OffsetError("invalid type: floating point `1234.56`, expected u32"))},
      {R"({"offset":0.1})", std::unexpected(OffsetError("invalid type: floating point `0.1`, expected u32"))},
      {R"({"offset":-0.0})", std::unexpected(OffsetError("invalid type: floating point `-0.0`, expected u32"))},
      {R"({"offset":-2E+2})",
       std::unexpected(OffsetError("invalid type: floating point `-200.0`, expected u32"))},
      {R"({"offset":"3"})", std::unexpected(OffsetError(R"(invalid type: string "3", expected u32)"))},
      {R"({"offset":null})", std::unexpected(OffsetError("invalid type: null, expected u32"))},
      {R"({"offset":true})", std::unexpected(OffsetError("invalid type: boolean `true`, expected u32"))},
      {R"({"offset":false})", std::unexpected(OffsetError("invalid type: boolean `false`, expected u32"))},
      {R"({"offset":[1]})", std::unexpected(OffsetError("invalid type: sequence, expected u32"))},
      {R"({"offset":{"n":1}})", std::unexpected(OffsetError("invalid type: map, expected u32"))},
      {R"({"Offset":1})",
       std::unexpected(OffsetError("command get_commit_info missing required key offset"))},
  };
  for (const Case& c : cases) {
    const CommandPayload payload = Payload(c.payload);
    const auto got = ArgumentReader("get_commit_info", payload).U32("offset");
    // On a mismatch, the message shows the payload and whichever half of the result came back.
    EXPECT_EQ(got, c.want) << c.payload << " gave " << (got ? std::to_string(*got) : got.error());
  }
}

TEST(ArgumentReaderTest, U32AcceptsSignedIntegersBuiltInProcess) {
  // A payload built in code rather than parsed holds a non-negative int as a
  // signed integer; it must pass like the parsed one.
  const CommandPayload payload = nlohmann::json{{"offset", 5}, {"big", std::int64_t{4294967296}}};
  const ArgumentReader reader("get_commit_info", payload);
  EXPECT_EQ(reader.U32("offset"), 5u);
  EXPECT_EQ(reader.U32("big").error(),
            "invalid args `big` for command `get_commit_info`: invalid value: integer `4294967296`, expected u32");
}

TEST(ArgumentReaderTest, TextIsHandedOnUntouched) {
  struct Case {
    const char* payload;
    std::expected<std::string, std::string> want;
  };
  const std::string prefix = "invalid args `gitPath` for command `validate_git`: ";
  // The empty string and the spaces and quotes around the path pass through untouched. Extra
  // members are ignored. -100000000000000000000 is past 64 bits and is named by its own text. A
  // lower-case "gitpath" does not match.
  const Case cases[] = {
      {R"({"gitPath":""})", ""},
      {R"({"gitPath":"  \"/usr/bin/git\"  "})", "  \"/usr/bin/git\"  "},
      {R"({"gitPath":"git","other":1})", "git"},
      {R"({"gitPath":5})", std::unexpected(prefix + "invalid type: integer `5`, expected a string")},
      {R"({"gitPath":-100000000000000000000})",
       std::unexpected(prefix + "invalid type: integer `-100000000000000000000`, expected a string")},
      {R"({"gitPath":null})", std::unexpected(prefix + "invalid type: null, expected a string")},
      {R"({"gitPath":["git"]})", std::unexpected(prefix + "invalid type: sequence, expected a string")},
      {R"({})", std::unexpected(prefix + "command validate_git missing required key gitPath")},
      {R"({"gitpath":"git"})", std::unexpected(prefix + "command validate_git missing required key gitPath")},
      // A payload that is JSON but not an object has no members.
      {R"(["git"])", std::unexpected(prefix + "command validate_git missing required key gitPath")},
      {R"("git")", std::unexpected(prefix + "command validate_git missing required key gitPath")},
      {R"(null)", std::unexpected(prefix + "command validate_git missing required key gitPath")},
  };
  for (const Case& c : cases) {
    const CommandPayload payload = Payload(c.payload);
    const auto got = ArgumentReader("validate_git", payload).Text("gitPath");
    // value_or(error) prints whichever string the result holds.
    EXPECT_EQ(got, c.want) << c.payload << " gave " << got.value_or(got.error());
  }
}

TEST(ArgumentReaderTest, TextListWantsAnArrayOfStrings) {
  using List = std::vector<std::string>;
  struct Case {
    const char* payload;
    std::expected<List, std::string> want;
  };
  const std::string prefix = "invalid args `excludePatterns` for command `create_zip`: ";
  // An empty array gives an empty list, and " .ZIP " and "" are kept verbatim. The bare string
  // ".pdf" is refused rather than wrapped. A bad element is reported with "expected a string", a
  // bad container with "expected a sequence".
  const Case cases[] = {
      {R"({"excludePatterns":[]})", List{}},
      {R"({"excludePatterns":[".pdf"," .ZIP ",""]})", List{".pdf", " .ZIP ", ""}},
      {R"({"excludePatterns":".pdf"})",
       std::unexpected(prefix + R"(invalid type: string ".pdf", expected a sequence)")},
      {R"({"excludePatterns":[".pdf",1]})", std::unexpected(prefix + "invalid type: integer `1`, expected a string")},
      {R"({"excludePatterns":[null]})", std::unexpected(prefix + "invalid type: null, expected a string")},
      {R"({"excludePatterns":[".pdf",99999999999999999999]})",
       std::unexpected(prefix + "invalid type: integer `99999999999999999999`, expected a string")},
      {R"({"excludePatterns":{}})", std::unexpected(prefix + "invalid type: map, expected a sequence")},
  };
  for (const Case& c : cases) {
    const CommandPayload payload = Payload(c.payload);
    const auto got = ArgumentReader("create_zip", payload).TextList("excludePatterns");
    EXPECT_EQ(got, c.want) << c.payload << " gave " << (got ? "a list" : got.error());
  }
}

TEST(ArgumentReaderTest, BytesPayloadIsRefusedForEveryType) {
  // These bytes would spell a JSON object, yet they are never parsed, because the variant holds
  // RawBytes.
  const CommandPayload payload = RawBytes{'{', '}'};
  const ArgumentReader reader("get_changed_files", payload);
  const std::string want =
      "invalid args `repoPath` for command `get_changed_files`: command get_changed_files expected a value for "
      "key repoPath but the IPC call used a bytes payload";
  // All three accessors fail inside Find, so the texts are identical and name repoPath.
  EXPECT_EQ(reader.Text("repoPath").error(), want);
  EXPECT_EQ(reader.U32("repoPath").error(), want);
  EXPECT_EQ(reader.TextList("repoPath").error(), want);
}

}  // namespace
}  // namespace quillmere

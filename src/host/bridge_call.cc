#include "host/bridge_call.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace quillmere::host {
namespace {

constexpr std::string_view kSuccessPrefix = R"({"ok":true,"value":)";

// Each byte's decimal digits and a comma, in four characters.
struct ByteText {
  std::array<char, 4> text;
  std::size_t length;
};

constexpr std::array<ByteText, 256> kByteTexts = [] {
  std::array<ByteText, 256> texts{};
  for (int byte = 0; byte < 256; ++byte) {
    ByteText& entry = texts[static_cast<std::size_t>(byte)];
    std::size_t length = 0;
    if (byte >= 100) entry.text[length++] = static_cast<char>('0' + byte / 100);
    if (byte >= 10) entry.text[length++] = static_cast<char>('0' + byte / 10 % 10);
    entry.text[length++] = static_cast<char>('0' + byte % 10);
    entry.text[length++] = ',';
    entry.length = length;
  }
  return texts;
}();

// Appends [b0,b1,...] to `text`, sized once: such a text can be hundreds of
// megabytes, about four times the bytes.
void AppendBytesJson(std::string& text, const nlohmann::json::binary_t& bytes) {
  std::size_t size = 2;
  for (const std::uint8_t byte : bytes) size += kByteTexts[byte].length;
  if (!bytes.empty()) --size;  // no comma after the last
  const std::size_t start = text.size();
  // Each byte's four characters are copied whole; the room past the last
  // byte's digits takes the unused ones.
  text.resize(start + size + 3);
  char* out = text.data() + start;
  *out++ = '[';
  for (const std::uint8_t byte : bytes) {
    std::memcpy(out, kByteTexts[byte].text.data(), 4);
    out += kByteTexts[byte].length;
  }
  if (!bytes.empty()) --out;
  *out++ = ']';
  text.resize(start + size);
}

}  // namespace

std::string CompactJson(const nlohmann::json& value) {
  if (value.is_binary()) {
    std::string text;
    AppendBytesJson(text, value.get_binary());
    return text;
  }
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string SuccessReply(std::string_view value_json) {
  std::string text;
  text.reserve(kSuccessPrefix.size() + value_json.size() + 1);
  text.append(kSuccessPrefix);
  text.append(value_json);
  text.push_back('}');
  return text;
}

std::string SuccessReplyFor(nlohmann::json value) {
  if (value.is_binary()) {
    std::string text(kSuccessPrefix);
    AppendBytesJson(text, value.get_binary());
    text.push_back('}');
    return text;
  }
  const std::string value_json = CompactJson(value);
  value = nullptr;
  return SuccessReply(value_json);
}

std::string ErrorReply(const nlohmann::json& error) {
  return R"({"ok":false,"error":)" + CompactJson(error) + "}";
}

}  // namespace quillmere::host

#include "lib/base/bounded_json.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace quillmere {
namespace {

using Json = nlohmann::json;

// The subtype that marks a byte array as the text of a wide integer.
constexpr std::uint64_t kWideIntegerSubtype = 0x51494e54;  // "QINT"

bool IsIntegerLiteral(std::string_view token) {
  return token.find_first_of(".eE") == std::string_view::npos;
}

// Builds the tree from the library's public event interface, and stops at the
// first level past the bound, so that nothing deeper is ever built. A key
// given twice keeps its last value, as the library's own parser does.
class BoundedTreeBuilder final : public nlohmann::json_sax<Json> {
 public:
  BoundedTreeBuilder(Json& root, WideIntegers wide_integers)
      : root_(root), wide_integers_(wide_integers) {}

  bool null() override { return Put(nullptr) != nullptr; }
  bool boolean(bool value) override { return Put(value) != nullptr; }
  bool number_integer(number_integer_t value) override { return Put(value) != nullptr; }
  bool number_unsigned(number_unsigned_t value) override { return Put(value) != nullptr; }
  // The lexer hands an integer that overflows 64 bits on as a float, with the
  // token's own text beside it.
  bool number_float(number_float_t value, const string_t& token) override {
    if (wide_integers_ == WideIntegers::kAsText && IsIntegerLiteral(token)) {
      return Put(Json::binary(std::vector<std::uint8_t>(token.begin(), token.end()),
                              kWideIntegerSubtype)) != nullptr;
    }
    return Put(value) != nullptr;
  }
  bool string(string_t& value) override { return Put(std::move(value)) != nullptr; }
  bool binary(binary_t& value) override { return Put(Json(std::move(value))) != nullptr; }

  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_array() override { return Close(); }

  bool parse_error(std::size_t, const std::string&, const Json::exception& error) override {
    error_ = error.what();
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::string& error() const { return error_; }

 private:
  // Places `value` where the parser stands: the root, the next element of the
  // open array or the member of the open object under the last key.
  Json* Put(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& member = parent[key_];
    member = std::move(value);
    return &member;
  }

  bool Open(Json empty) {
    if (open_.size() == kMaxJsonDepth) {
      too_deep_ = true;
      return false;
    }
    open_.push_back(Put(std::move(empty)));
    return true;
  }

  bool Close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  WideIntegers wide_integers_;
  std::vector<Json*> open_;
  string_t key_;
  bool too_deep_ = false;
  std::string error_;
};

}  // namespace

std::expected<nlohmann::json, std::string> ParseBoundedJson(std::string_view text,
                                                            WideIntegers wide_integers) {
  static_assert(kMaxJsonDepth == 512, "kTooDeepReason names the bound");
  nlohmann::json result;
  BoundedTreeBuilder parser(result, wide_integers);
  const bool complete = nlohmann::json::sax_parse(text, &parser, nlohmann::json::input_format_t::json,
                                                  /*strict=*/true, /*ignore_comments=*/false);
  if (parser.too_deep()) {
    return std::unexpected(std::string(kTooDeepReason));
  }
  if (!complete) {
    return std::unexpected(parser.error().empty() ? std::string("malformed JSON") : parser.error());
  }
  return result;
}

std::optional<std::string_view> WideIntegerText(const nlohmann::json& value) {
  if (!value.is_binary()) return std::nullopt;
  const nlohmann::json::binary_t& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kWideIntegerSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void WideIntegersToFloats(nlohmann::json& value) {
  std::vector<nlohmann::json*> pending{&value};
  while (!pending.empty()) {
    nlohmann::json* current = pending.back();
    pending.pop_back();
    if (const std::optional<std::string_view> text = WideIntegerText(*current)) {
      // The text was a valid JSON number, so strtod reads all of it.
      *current = std::strtod(std::string(*text).c_str(), nullptr);
    } else if (current->is_structured()) {
      for (nlohmann::json& child : *current) pending.push_back(&child);
    }
  }
}

}  // namespace quillmere

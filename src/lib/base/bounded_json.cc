#include "lib/base/bounded_json.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace quillmere {
namespace {

using DomParser = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

// The library's own tree builder, stopped at the first level past the bound.
// sax_parse calls these by name, so hiding the base's members is enough.
// The subtype that marks a byte array as the text of a wide integer.
constexpr std::uint64_t kWideIntegerSubtype = 0x51494e54;  // "QINT"

bool IsIntegerLiteral(std::string_view token) {
  return token.find_first_of(".eE") == std::string_view::npos;
}

class BoundedDomParser : public DomParser {
 public:
  BoundedDomParser(nlohmann::json& result, WideIntegers wide_integers)
      : DomParser(result, /*allow_exceptions=*/false), wide_integers_(wide_integers) {}

  // The lexer hands an integer that overflows 64 bits on as a float, with the
  // token's own text beside it.
  bool number_float(double value, const std::string& token) {
    if (wide_integers_ == WideIntegers::kAsText && IsIntegerLiteral(token)) {
      nlohmann::json::binary_t text(std::vector<std::uint8_t>(token.begin(), token.end()),
                                    kWideIntegerSubtype);
      return DomParser::binary(text);
    }
    return DomParser::number_float(value, token);
  }

  bool start_object(std::size_t size) { return Enter() && DomParser::start_object(size); }
  bool start_array(std::size_t size) { return Enter() && DomParser::start_array(size); }
  bool end_object() { return Leave() && DomParser::end_object(); }
  bool end_array() { return Leave() && DomParser::end_array(); }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    error_ = error.what();
    return DomParser::parse_error(position, token, error);
  }

  bool too_deep() const { return too_deep_; }
  const std::string& error() const { return error_; }

 private:
  bool Enter() {
    if (++depth_ > kMaxJsonDepth) too_deep_ = true;
    return !too_deep_;
  }
  bool Leave() {
    --depth_;
    return true;
  }

  WideIntegers wide_integers_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::string error_;
};

}  // namespace

std::expected<nlohmann::json, std::string> ParseBoundedJson(std::string_view text,
                                                            WideIntegers wide_integers) {
  nlohmann::json result;
  BoundedDomParser parser(result, wide_integers);
  const bool complete = nlohmann::json::sax_parse(text, &parser, nlohmann::json::input_format_t::json,
                                                  /*strict=*/true, /*ignore_comments=*/false);
  if (parser.too_deep()) {
    return std::unexpected("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  if (!complete || parser.is_errored()) {
    return std::unexpected(parser.error().empty() ? std::string("malformed JSON") : parser.error());
  }
  return result;
}

bool WithinJsonDepth(const nlohmann::json& value) {
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    auto [current, depth] = pending.back();
    pending.pop_back();
    if (!current->is_structured()) continue;
    if (depth > kMaxJsonDepth) return false;
    for (const nlohmann::json& child : *current) pending.emplace_back(&child, depth + 1);
  }
  return true;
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

/*
 * Parses outside JSON through the library's SAX interface, using a subclass of its DOM builder
 * that counts array and object levels. A text nested too deeply fails at the first level past
 * kMaxJsonDepth, before that level is built. ParseBoundedJson checks the depth flag before any
 * other failure, so an over-deep text always gets the depth message. WithinJsonDepth checks a tree
 * that is already built by walking an explicit stack instead of recursing.
 */
#include "lib/git/bounded_json.h"

#include <utility>
#include <vector>

namespace quillmere {
namespace {

using DomParser = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

// The library's own tree builder, stopped at the first level past the bound.
// sax_parse calls these by name, so hiding the base's members is enough.
class BoundedDomParser : public DomParser {
 public:
  explicit BoundedDomParser(nlohmann::json& result) : DomParser(result, /*allow_exceptions=*/false) {}

  // Enter runs first, so a level past the bound stops sax_parse before the base class creates that
  // level's container.
  bool start_object(std::size_t size) { return Enter() && DomParser::start_object(size); }
  bool start_array(std::size_t size) { return Enter() && DomParser::start_array(size); }
  bool end_object() { return Leave() && DomParser::end_object(); }
  // Leave only lowers the count, so that sibling containers are counted from the right level.
  bool end_array() { return Leave() && DomParser::end_array(); }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    // Keeps the library's message for ParseBoundedJson to report; with allow_exceptions false, the
    // base does not throw it.
    error_ = error.what();
    return DomParser::parse_error(position, token, error);
  }

  bool too_deep() const { return too_deep_; }
  const std::string& error() const { return error_; }

 private:
  bool Enter() {
    // The top-level container makes depth 1, so with a bound of 512 the 513th nested opening sets
    // the flag. The flag is never cleared, so every later opening also fails.
    if (++depth_ > kMaxJsonDepth) too_deep_ = true;
    return !too_deep_;
  }
  bool Leave() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::string error_;
};

}  // namespace

std::expected<nlohmann::json, std::string> ParseBoundedJson(std::string_view text) {
  nlohmann::json result;
  BoundedDomParser parser(result);
  const bool complete = nlohmann::json::sax_parse(text, &parser, nlohmann::json::input_format_t::json,
                                                  /*strict=*/true, /*ignore_comments=*/false);
  // Checked first, because stopping at the bound also makes sax_parse return false.
  if (parser.too_deep()) {
    return std::unexpected("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  if (!complete || parser.is_errored()) {
    return std::unexpected(parser.error().empty() ? std::string("malformed JSON") : parser.error());
  }
  return result;
}

bool WithinJsonDepth(const nlohmann::json& value) {
  // Each entry pairs a value with its level, the top-level value being level 1. Scalars are
  // skipped, so only arrays and objects count against the bound.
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

}  // namespace quillmere

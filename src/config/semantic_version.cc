/*
 * Parses version text by cutting off the build part at the first "+", then the pre-release at the
 * first "-" of what remains, then reading exactly three dot-separated numbers. Each failure
 * returns a message naming the input and the reason.
 */
#include "config/semantic_version.h"

#include <cctype>
#include <charconv>

namespace quillmere {

namespace {

std::unexpected<std::string> Invalid(std::string_view text, std::string_view reason) {
  return std::unexpected("invalid version `" + std::string(text) + "`: " + std::string(reason));
}

bool ParseNumber(std::string_view part, std::uint64_t& value) {
  // "0" is accepted but "01" is not. from_chars rejects a sign and reports a value past 64 bits as
  // out of range, so both fail.
  if (part.empty() || (part.size() > 1 && part.front() == '0')) return false;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  return error == std::errc() && end == part.data() + part.size();
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones of a
// pre-release carry no leading zero.
bool ValidIdentifiers(std::string_view text, bool numeric_without_leading_zero) {
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    // A length of npos takes the rest of the text as the last identifier.
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return false;
    bool numeric = true;
    for (const char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
      if (!std::isdigit(static_cast<unsigned char>(c))) numeric = false;
    }
    // Only numeric pre-release identifiers are checked for leading zeros; "0a" is not numeric, so
    // it passes.
    if (numeric_without_leading_zero && numeric && part.size() > 1 && part.front() == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::expected<SemanticVersion, std::string> ParseSemanticVersion(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  // Splitting at "+" first keeps any "-" inside the build there, as in "1.0.0+a-b".
  if (const size_t plus = core.find('+'); plus != std::string_view::npos) {
    version.build = core.substr(plus + 1);
    core = core.substr(0, plus);
    if (!ValidIdentifiers(version.build, false)) return Invalid(text, "bad build part");
  }
  // The first "-" starts the pre-release, so "1.0.0-rc-1" has pre-release "rc-1". An empty
  // pre-release, as in "1.1.0-", fails ValidIdentifiers.
  if (const size_t dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = core.substr(dash + 1);
    core = core.substr(0, dash);
    if (!ValidIdentifiers(version.pre_release, true)) return Invalid(text, "bad pre-release part");
  }
  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  size_t start = 0;
  for (size_t i = 0; i < 3; ++i) {
    const size_t dot = core.find('.', start);
    if ((i < 2) == (dot == std::string_view::npos)) return Invalid(text, "expected major.minor.patch");
    const std::string_view part = core.substr(start, i < 2 ? dot - start : std::string_view::npos);
    if (!ParseNumber(part, *fields[i])) return Invalid(text, "bad number `" + std::string(part) + "`");
    start = dot + 1;
  }
  return version;
}

}  // namespace quillmere

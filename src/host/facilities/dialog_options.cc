/*
 * Turns the JSON arguments of the open, save and message dialog calls into option structs, and
 * applies rules to the user's pick and the default path. Each parser reads its fields in a fixed
 * order and returns the first error it meets as the host's argument error text, so a call with
 * several bad fields reports only the earliest. ParseFilters and OptionalString serve both open
 * and save. The readers from facility_args supply the missing-or-null defaults.
 * WithDefaultExtension and SplitDefaultPath work on plain strings through std::filesystem::path.
 */
#include "host/facilities/dialog_options.h"

#include <algorithm>
#include <filesystem>

#include "host/facilities/facility_args.h"

namespace quillmere::host {
namespace {

// A missing or null "filters" gives an empty list. Otherwise it must be an array of objects, each
// with a string "name" and an array of string "extensions", and any departure at any depth gives
// the same single error. An empty extensions array is accepted.
std::expected<std::vector<DialogFilter>, std::string> ParseFilters(const nlohmann::json& options,
                                                                   std::string_view operation) {
  std::vector<DialogFilter> filters;
  const auto found = options.find("filters");
  if (found == options.end() || found->is_null()) return filters;
  // Built once before the checks so every failure path returns the same text.
  const std::string wrong = InvalidArgs("filters", operation, "expected a list of {name, extensions}");
  if (!found->is_array()) return std::unexpected(wrong);
  for (const auto& entry : *found) {
    if (!entry.is_object()) return std::unexpected(wrong);
    DialogFilter filter;
    if (auto name = entry.find("name"); name != entry.end() && name->is_string()) {
      filter.name = name->get<std::string>();
    } else {
      return std::unexpected(wrong);
    }
    const auto extensions = entry.find("extensions");
    if (extensions == entry.end() || !extensions->is_array()) return std::unexpected(wrong);
    for (const auto& extension : *extensions) {
      if (!extension.is_string()) return std::unexpected(wrong);
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Missing or null gives an empty string, so an absent key and an explicit "" look alike to the
// caller; ParseMessageOptions relies on this to default kind.
std::expected<std::string, std::string> OptionalString(const nlohmann::json& object, std::string_view key,
                                                       std::string_view operation) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::string();
  if (!found->is_string()) return std::unexpected(InvalidArgs(key, operation, "expected a string"));
  return found->get<std::string>();
}

}  // namespace

// "multiple" is read only to refuse true; false or absent is dropped because OpenOptions has no
// field for it.
std::expected<OpenOptions, std::string> ParseOpenOptions(const nlohmann::json& args) {
  auto options = OptionalObject(args, "options", "open");
  if (!options) return std::unexpected(options.error());
  auto multiple = OptionalBool(*options, "multiple", "open", false);
  if (!multiple) return std::unexpected(multiple.error());
  // Checked before "directory", so {"multiple": true, "directory": "yes"} reports multiple, not
  // the directory type error.
  if (*multiple)
    return std::unexpected(InvalidArgs("multiple", "open", "the dialog picks one file or folder"));
  auto directory = OptionalBool(*options, "directory", "open", false);
  if (!directory) return std::unexpected(directory.error());
  auto filters = ParseFilters(*options, "open");
  if (!filters) return std::unexpected(filters.error());
  auto default_path = OptionalString(*options, "defaultPath", "open");
  if (!default_path) return std::unexpected(default_path.error());
  return OpenOptions{*directory, std::move(*filters), std::move(*default_path)};
}

// Same reading as open without multiple and directory; those keys, if sent to save, are ignored.
std::expected<SaveOptions, std::string> ParseSaveOptions(const nlohmann::json& args) {
  auto options = OptionalObject(args, "options", "save");
  if (!options) return std::unexpected(options.error());
  auto filters = ParseFilters(*options, "save");
  if (!filters) return std::unexpected(filters.error());
  auto default_path = OptionalString(*options, "defaultPath", "save");
  if (!default_path) return std::unexpected(default_path.error());
  return SaveOptions{std::move(*filters), std::move(*default_path)};
}

// "message", "title" and "kind" are read from the top-level args, not from an "options" object.
std::expected<MessageOptions, std::string> ParseMessageOptions(const nlohmann::json& args) {
  auto message = RequireString(args, "message", "message");
  if (!message) return std::unexpected(message.error());
  const nlohmann::json object = args.is_object() ? args : nlohmann::json::object();
  auto title = OptionalString(object, "title", "message");
  if (!title) return std::unexpected(title.error());
  auto kind = OptionalString(object, "kind", "message");
  if (!kind) return std::unexpected(kind.error());
  // An absent, null or empty kind becomes "info" before the check, so "" is accepted.
  if (kind->empty()) *kind = "info";
  // The match is exact and case-sensitive: "Info" or "fatal" is refused.
  if (*kind != "info" && *kind != "warning" && *kind != "error") {
    return std::unexpected(InvalidArgs("kind", "message", "expected \"info\", \"warning\" or \"error\""));
  }
  return MessageOptions{std::move(*message), std::move(*title), std::move(*kind)};
}

// Exact, case-sensitive match anywhere in the list; "EXE" or ".exe" does not count.
bool ListsPrograms(const DialogFilter& filter) {
  return std::find(filter.extensions.begin(), filter.extensions.end(), "exe") != filter.extensions.end();
}

// Only the first filter's first extension is used, so a leading "*" or empty entry adds nothing
// even when later filters carry a real extension.
std::string WithDefaultExtension(const std::string& chosen, const std::vector<DialogFilter>& filters) {
  if (filters.empty() || filters.front().extensions.empty()) return chosen;
  const std::string& extension = filters.front().extensions.front();
  if (extension.empty() || extension == "*") return chosen;
  const std::filesystem::path path(chosen);
  // A path ending in '/' has no filename and is kept. has_extension follows std::filesystem rules:
  // "patch." has the extension "." and is kept, while ".hidden" has none and becomes
  // ".hidden.zip". The existing extension is not compared with the filter, so "archive.tar" stays.
  if (!path.has_filename() || path.has_extension()) return chosen;
  return chosen + "." + extension;
}

// A trailing slash means a folder with no proposed name. "/tmp/out//" trims to {"/tmp/out", ""},
// and a lone "/" stays "/" because the loop stops at one character. Any other text splits by
// parent_path and filename: "/tmp/out/patch.zip" gives {"/tmp/out", "patch.zip"}.
DefaultPath SplitDefaultPath(const std::string& default_path) {
  if (default_path.empty()) return {};
  if (default_path.back() == '/') {
    std::string folder = default_path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return {folder, ""};
  }
  const std::filesystem::path path(default_path);
  return {path.parent_path().string(), path.filename().string()};
}

}  // namespace quillmere::host

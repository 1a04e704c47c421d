// What the dialog facility reads from a call and the rules it applies to the
// user's pick, kept apart from GTK so that they can be tested without a display.
#ifndef QUILLMERE_HOST_FACILITIES_DIALOG_OPTIONS_H_
#define QUILLMERE_HOST_FACILITIES_DIALOG_OPTIONS_H_

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quillmere::host {

/// One file-type entry: its name and extensions without the dot ("zip").
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

/// open {options: {multiple, directory, filters, defaultPath}}.
struct OpenOptions {
  bool directory = false;
  std::vector<DialogFilter> filters;
  std::string default_path;
};

/// save {options: {filters, defaultPath}}.
struct SaveOptions {
  std::vector<DialogFilter> filters;
  std::string default_path;
};

/// message {message, title?, kind?}; kind is "info" (the default), "warning" or "error".
struct MessageOptions {
  std::string message;
  std::string title;
  std::string kind = "info";
};

/// Reads the open options; a pick of several files ("multiple": true) is not
/// offered and is refused.
std::expected<OpenOptions, std::string> ParseOpenOptions(const nlohmann::json& args);
std::expected<SaveOptions, std::string> ParseSaveOptions(const nlohmann::json& args);
std::expected<MessageOptions, std::string> ParseMessageOptions(const nlohmann::json& args);

/// True for the filter that stands for programs (extension "exe"): programs
/// here carry no extension, so it lists files with execute permission.
bool ListsPrograms(const DialogFilter& filter);

/// The save dialog's default extension: the first filter's first extension,
/// added with a dot to a chosen file name that has no extension
/// ("/tmp/out" -> "/tmp/out.zip"); any other name is returned unchanged.
std::string WithDefaultExtension(const std::string& chosen, const std::vector<DialogFilter>& filters);

/// A default path split into the starting folder (empty for none) and the
/// proposed file name ("patch.zip" -> {"", "patch.zip"}; "/tmp/" -> {"/tmp", ""}).
struct DefaultPath {
  std::string folder;
  std::string name;
};
DefaultPath SplitDefaultPath(const std::string& default_path);

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_DIALOG_OPTIONS_H_

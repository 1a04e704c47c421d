// The settings-store file: one JSON object of key to value, indented by two
// blanks, without a final line break. Free of GTK and GLib.
#ifndef QUILLMERE_HOST_FACILITIES_STORE_FILE_H_
#define QUILLMERE_HOST_FACILITIES_STORE_FILE_H_

#include <chrono>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quillmere::host {

/// The store that `text` holds: its object, or an empty object when the text
/// is not JSON, is nested deeper than `kMaxJsonDepth` or its value is not an
/// object.
nlohmann::json ParseStoreText(std::string_view text);

/// The store read from `path`; a missing, unreadable or malformed file gives an
/// empty object, never an error. Anything but a regular file (a named pipe, a
/// device, a folder) is unreadable, and opening it never waits.
nlohmann::json ReadStoreFile(const std::filesystem::path& path);

/// The file's text for the object `store`: "{}" when empty, else two-blank
/// indentation and no final line break. Text that is not valid UTF-8 is
/// written with U+FFFD in place of the bad bytes.
std::string StoreText(const nlohmann::json& store);

/// Replaces the file at `path` with `content` so that an interruption leaves
/// either the old file or the new one whole: creates the folder when missing,
/// writes a temporary file beside the target, flushes it to disk and renames
/// it over the target. Fails naming the file and the system's reason; the
/// temporary file is removed on failure.
std::expected<void, std::string> ReplaceFileAtomically(const std::filesystem::path& path,
                                                       std::string_view content);

/// Removes the temporary files of `path` that a run ended during
/// ReplaceFileAtomically left beside it: regular files named as its own are
/// (the file's name, a dot and six letters or digits) last changed before
/// `before`. Every other entry stays, and so does a newer temporary file (a
/// write under way). Failures are ignored: a leftover costs only its space.
void RemoveStaleTemporaryFiles(const std::filesystem::path& path,
                               std::chrono::system_clock::time_point before);

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_STORE_FILE_H_

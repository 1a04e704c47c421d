/*
 * Serves the host's file-system operations. A path operation checks the given text, then on a
 * background task resolves it and checks where it leads before doing the work. Opening lines
 * stores a LineReader in the shared resource table and replies with its id, which later next calls
 * look up. Call returns false only for names it does not handle; otherwise it has replied or
 * handed the reply to a background task. Setup must run first, since it stores the path check and
 * background runner that Call uses.
 */
#include "host/facilities/fs_facility.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "config/call_gate.h"
#include "host/facilities/background_task.h"
#include "host/facilities/facility_args.h"
#include "host/facilities/fs_operations.h"
#include "lib/base/path_walk.h"
#include "lib/base/system_error.h"
#include "lib/base/unicode_text.h"

namespace quillmere::host {
namespace {

// The operations that take a "path" argument; read_text_file_lines_next takes a "rid" and is
// handled apart.
constexpr std::string_view kPathOperations[] = {"exists",    "mkdir",          "read_dir",
                                                "read_file", "read_text_file", "read_text_file_lines"};

// A void success becomes JSON null.
FacilityResult FromVoid(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return nlohmann::json();
}

// read_file's answer (a byte array) or read_text_file's. The file's bytes go
// before the answer's text is made from the value.
FacilityResult ReadWhole(const FsPath& path, bool as_bytes, const std::atomic<bool>* stop) {
  // as_bytes gives a JSON binary value of the raw bytes; otherwise the bytes are decoded with
  // DecodeUtf8 into a string.
  auto content = ReadWholeFile(path, stop);
  if (!content) return std::unexpected(content.error());
  if (as_bytes) return nlohmann::json::binary(std::vector<std::uint8_t>(content->begin(), content->end()));
  return nlohmann::json(DecodeUtf8(*content));
}

}  // namespace

std::expected<void, std::string> FsFacility::Setup(const FacilityEnvironment& environment) {
  check_fs_path_ = environment.check_fs_path;
  run_in_background_ = environment.run_in_background;
  return {};
}

bool FsFacility::Call(std::string_view operation, const nlohmann::json& args, FacilityReply reply) {
  const std::string name(operation);
  if (operation == "read_text_file_lines_next") {
    // A bad rid or unknown id is answered at once, and true is still returned because the
    // operation was recognised.
    auto rid = RequireRid(args, "rid", name);
    if (!rid) {
      reply(std::unexpected(rid.error()));
      return true;
    }
    std::shared_ptr<LineReader> reader = table_->Get<LineReader>(*rid);
    if (!reader) {
      reply(std::unexpected(InvalidResourceId(*rid)));
      return true;
    }
    // The lambda holds its own shared_ptr, so the reader stays alive while Next runs even if its
    // table entry is removed meanwhile.
    RunInBackground(run_in_background_, std::move(reply),
                    [reader](const FacilityReply& answer) { answer(reader->Next()); });
    return true;
  }
  if (std::find(std::begin(kPathOperations), std::end(kPathOperations), operation) ==
      std::end(kPathOperations)) {
    // Unknown names return without calling reply.
    return false;
  }

  auto given = RequireString(args, "path", name);
  if (!given) {
    reply(std::unexpected(given.error()));
    return true;
  }
  // This first check sees only the text as given, before any disk access.
  if (auto allowed = check_fs_path_(*given); !allowed) {
    reply(std::unexpected(allowed.error()));
    return true;
  }
  bool recursive = false;
  if (operation == "mkdir") {
    auto options = OptionalObject(args, "options", name);
    // Starts as an error holding the options error (or "" when options parsed), so one branch
    // reports both failures. {"options": []} replies with the options wrong-type text.
    std::expected<bool, std::string> flag = std::unexpected(options ? "" : options.error());
    if (options) flag = OptionalBool(*options, "recursive", name, false);
    if (!flag) {
      reply(std::unexpected(flag.error()));
      return true;
    }
    recursive = *flag;
  }

  // The task captures the path text, the check, the table and the stop flag by value rather than
  // reaching through this.
  RunInBackground(
      run_in_background_, std::move(reply),
      [name, given = std::move(*given), recursive, check = check_fs_path_, table = table_,
       stop = stopping_](const FacilityReply& answer) {
        // The text passed; now where it leads, links followed, must pass too.
        auto resolved = ResolvePath(given);
        if (!resolved) {
          return answer(std::unexpected("cannot resolve the path (" + given + "): " +
                                        SystemErrorDetail(resolved.error())));
        }
        // Checked again after resolving so a link whose target falls outside what the check allows
        // is refused. The error names the given text, not the resolved one.
        if (!check(*resolved)) return answer(std::unexpected(ForbiddenPathText(given)));
        const FsPath path{given, std::move(*resolved)};
        if (name == "exists") return answer(nlohmann::json(PathExistsNoFollow(path)));
        if (name == "mkdir") return answer(FromVoid(MakeFolder(path, recursive)));
        if (name == "read_dir") return answer(ReadFolder(path));
        if (name == "read_file" || name == "read_text_file") {
          return answer(ReadWhole(path, name == "read_file", stop.get()));
        }
        // Only read_text_file_lines is left here; the reply is the new table id that
        // read_text_file_lines_next takes as "rid".
        auto reader = LineReader::Open(path, stop);
        if (!reader) return answer(std::unexpected(reader.error()));
        answer(nlohmann::json(table->Add(*reader)));
      });
  return true;
}

}  // namespace quillmere::host

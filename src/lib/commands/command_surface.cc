/*
 * Dispatches a call by name to one of six runners listed in a fixed table. Handle finds the row,
 * wraps the payload in an ArgumentReader, and lets the runner read its arguments and call the git
 * or zip operation. Encode turns the operation's result into the text the call resolves with, or
 * passes its error text through unchanged. Handle then either resolves with that text or rejects
 * with the error wrapped as a JSON string.
 */
#include "lib/commands/command_surface.h"

#include <algorithm>
#include <array>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "lib/commands/argument_reader.h"
#include "lib/commands/compact_json.h"
#include "lib/commands/result_json.h"
#include "lib/git/queries.h"
#include "lib/package/create_zip.h"

namespace quillmere {
namespace {

// The text a call resolves with, or the error text it is rejected with.
using Answer = std::expected<std::string, std::string>;

// A bool result is written as the literal true or false. Every other result type goes through
// ToJsonText.
template <typename T>
Answer Encode(const std::expected<T, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  if constexpr (std::is_same_v<T, bool>) {
    return *result ? "true" : "false";
  } else {
    return ToJsonText(*result);
  }
}

// An operation that returns nothing resolves with the JSON text null.
Answer Encode(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return "null";
}

// Each runner reads its keys in the order of the command's row, stopping at
// the first one that fails, then runs the operation.

Answer RunValidateGit(const ArgumentReader& args) {
  auto git = args.Text("gitPath");
  if (!git) return std::unexpected(git.error());
  return Encode(validate_git(*git));
}

struct RepoArgs {
  std::string git;
  std::string repo;
};

// gitPath is read before repoPath. When both are bad, gitPath is the one reported, whatever the
// member order in the payload.
std::expected<RepoArgs, std::string> ReadRepoArgs(const ArgumentReader& args) {
  auto git = args.Text("gitPath");
  if (!git) return std::unexpected(git.error());
  auto repo = args.Text("repoPath");
  if (!repo) return std::unexpected(repo.error());
  return RepoArgs{std::move(*git), std::move(*repo)};
}

struct CommitArgs {
  RepoArgs repo;
  std::uint32_t offset;
};

// offset is read only after both path keys have passed.
std::expected<CommitArgs, std::string> ReadCommitArgs(const ArgumentReader& args) {
  auto repo = ReadRepoArgs(args);
  if (!repo) return std::unexpected(repo.error());
  auto offset = args.U32("offset");
  if (!offset) return std::unexpected(offset.error());
  return CommitArgs{std::move(*repo), *offset};
}

Answer RunValidateRepo(const ArgumentReader& args) {
  const auto a = ReadRepoArgs(args);
  if (!a) return std::unexpected(a.error());
  return Encode(validate_repo(a->git, a->repo));
}

Answer RunFetchRemote(const ArgumentReader& args) {
  const auto a = ReadRepoArgs(args);
  if (!a) return std::unexpected(a.error());
  return Encode(fetch_remote(a->git, a->repo));
}

Answer RunGetCommitInfo(const ArgumentReader& args) {
  const auto a = ReadCommitArgs(args);
  if (!a) return std::unexpected(a.error());
  return Encode(get_commit_info(a->repo.git, a->repo.repo, a->offset));
}

Answer RunGetChangedFiles(const ArgumentReader& args) {
  const auto a = ReadCommitArgs(args);
  if (!a) return std::unexpected(a.error());
  return Encode(get_changed_files(a->repo.git, a->repo.repo, a->offset));
}

// Every argument is read before create_zip runs. A bad outputPath or pattern list is therefore
// rejected before any output file or directory is touched.
Answer RunCreateZip(const ArgumentReader& args) {
  const auto a = ReadCommitArgs(args);
  if (!a) return std::unexpected(a.error());
  const auto output = args.Text("outputPath");
  if (!output) return std::unexpected(output.error());
  const auto patterns = args.TextList("excludePatterns");
  if (!patterns) return std::unexpected(patterns.error());
  return Encode(create_zip(a->repo.git, a->repo.repo, a->offset, *output, *patterns));
}

struct Command {
  std::string_view name;
  Answer (*run)(const ArgumentReader& args);
};

// Names must stay unique: find returns the first matching row, so a duplicate row would never run.
constexpr std::array<Command, 6> kCommands = {{
    {"validate_git", RunValidateGit},
    {"validate_repo", RunValidateRepo},
    {"get_commit_info", RunGetCommitInfo},
    {"get_changed_files", RunGetChangedFiles},
    {"fetch_remote", RunFetchRemote},
    {"create_zip", RunCreateZip},
}};

}  // namespace

bool CommandSurface::Handle(std::string_view name, const CommandPayload& payload, Responder& responder) const {
  // Whole-name, byte-wise, case-sensitive: nothing is trimmed or folded.
  const auto command = std::ranges::find(kCommands, name, &Command::name);
  if (command == kCommands.end()) return false;

  // The reader refers to the table's static name and to the caller's payload. It lives only until
  // the end of this statement, and run returns owned strings.
  Answer answer = command->run(ArgumentReader(command->name, payload));
  if (answer) {
    responder.Resolve(std::move(*answer));
  } else {
    // The error text is sent as a JSON string value, not as raw text.
    responder.Reject(nlohmann::json(std::move(answer.error())));
  }
  return true;
}

}  // namespace quillmere

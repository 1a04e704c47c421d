// quillmere-invoke COMMAND [ARGS_JSON]: passes one call through the command
// surface as the window's own page would, and prints how it was answered.
// A tool for tests and for debugging the back end.
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/commands/command_surface.h"
#include "lib/commands/compact_json.h"
#include "lib/base/bounded_json.h"

namespace {

constexpr const char* kUsage =
    "usage: quillmere-invoke COMMAND [ARGS_JSON]\n"
    "  COMMAND    the command name exactly as the page sends it\n"
    "  ARGS_JSON  the argument payload as JSON text (default {})\n"
    "Prints one line, \"resolve <json>\" or \"reject <json>\", and exits with 0.\n";

// Keeps the one answer; counting lets a handler that answers twice or not at
// all show up as a fault instead of a plausible line.
class CapturingResponder : public quillmere::Responder {
 public:
  void Resolve(std::string json_text) override {
    ++answers_;
    line_ = "resolve " + json_text;
  }
  void Reject(nlohmann::json value) override {
    ++answers_;
    line_ = "reject " + quillmere::CompactJson(value);
  }
  int answers() const { return answers_; }
  const std::string& line() const { return line_; }

 private:
  int answers_ = 0;
  std::string line_;
};

int Usage(const std::string& problem) {
  std::cerr << "quillmere-invoke: " << problem << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("COMMAND is missing");
  if (argc > 3) return Usage("too many arguments");
  const std::string name = argv[1];
  const std::string args_text = argc == 3 ? argv[2] : "{}";
  // Read as the window's bridge reads a payload.
  auto args = quillmere::ParseBoundedJson(args_text, quillmere::WideIntegers::kAsText);
  if (!args && args.error() != quillmere::kTooDeepReason) {
    return Usage("ARGS_JSON is not JSON: " + args_text);
  }

  CapturingResponder responder;
  const quillmere::CommandSurface surface;
  if (!args) {
    // What the host answers for a payload nested deeper than it reads.
    responder.Reject("invalid arguments for " + name + ": " + args.error());
  } else if (const quillmere::CommandPayload payload = std::move(*args);
             !surface.Handle(name, payload, responder)) {
    if (responder.answers() != 0) {
      std::cerr << "quillmere-invoke: the handler declined " << name << " but answered it\n";
      return 1;
    }
    // What the host answers for a name that nothing handles.
    responder.Reject("Command " + name + " not found");
  }
  if (responder.answers() != 1) {
    std::cerr << "quillmere-invoke: the handler answered " << responder.answers() << " times\n";
    return 1;
  }
  std::cout << responder.line() << '\n' << std::flush;
  return std::cout ? 0 : 1;
}

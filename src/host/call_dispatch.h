// Routes one bridge call: the call gate first, then the call's arguments,
// then the facility (host-module operations) or the command surface (own
// commands). GTK-free: the web-view side hands in the name, the page address,
// a way to read the arguments and a way to answer.
#ifndef QUILLMERE_HOST_CALL_DISPATCH_H_
#define QUILLMERE_HOST_CALL_DISPATCH_H_

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "config/call_gate.h"
#include "host/facility.h"
#include "lib/commands/command_surface.h"

namespace quillmere::host {

/// The own-command handler: as CommandSurface::Handle (answers through the
/// responder before returning true; false for a name it does not know).
using CommandHandler =
    std::function<bool(std::string_view name, const CommandPayload& payload, Responder& responder)>;

/// Decides one call before anything of it is read: where it goes, or the text
/// that rejects it ("Command <name> not allowed by ACL").
using CallGate = std::function<std::expected<GateDecision, std::string>(std::string_view wire_name,
                                                                        std::string_view page_url)>;

/// Answers the page with one bridge reply text; called exactly once per call,
/// always on the main thread.
using ReplySink = std::function<void(std::string reply_json)>;

/// Runs a task on the main thread (PostToMain in the host; inline in tests).
using MainPoster = std::function<void(std::function<void()>)>;

/// Lives on the main thread for the life of the window. The facilities must
/// outlive it; it does not own them.
class CallDispatcher {
 public:
  CallDispatcher(std::map<std::string, Facility*, std::less<>> facilities, CommandHandler commands,
                 CallGate gate, MainPoster post_to_main);

  /// Handles one call. `read_payload` is called at most once and only after
  /// the gate let the call pass. Own commands are answered before this
  /// returns; facility calls whenever the facility replies (a reply that a
  /// facility drops unanswered rejects the call instead of leaving it hanging).
  void Dispatch(std::string_view wire_name, std::string_view page_url,
                const std::function<CommandPayload()>& read_payload, ReplySink reply) const;

 private:
  void CallFacility(std::string_view module, std::string_view operation,
                    const CommandPayload& payload, ReplySink reply) const;
  void CallCommand(std::string_view name, const CommandPayload& payload, ReplySink reply) const;

  std::map<std::string, Facility*, std::less<>> facilities_;
  CommandHandler commands_;
  CallGate gate_;
  MainPoster post_to_main_;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_CALL_DISPATCH_H_

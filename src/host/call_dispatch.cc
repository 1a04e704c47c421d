/*
 * Implements CallDispatcher. Each call passes the gate, has its payload read, and is routed to a
 * facility or to the command handler. A facility's reply may come later from any thread; it goes
 * through a shared ReplyOnce that posts to the main thread. Own commands answer synchronously
 * through a SinkResponder. Both paths turn thrown exceptions and unknown names into error replies.
 */
#include "host/call_dispatch.h"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "host/bridge_call.h"
#include "host/log.h"
#include "lib/base/bounded_json.h"

namespace quillmere::host {
namespace {

constexpr std::string_view kLogTarget = "quillmere::host::bridge";

// Answers through the sink once; the first answer wins. When the last copy of
// a facility's reply goes without an answer, the call is rejected so that the
// page's promise never hangs.
class ReplyOnce {
 public:
  ReplyOnce(ReplySink sink, MainPoster post, std::string name)
      : sink_(std::move(sink)), post_(std::move(post)), name_(std::move(name)) {}
  // May run on a worker thread: the sink (which holds WebKit objects) is
  // always released on the main thread.
  ~ReplyOnce() {
    // exchange checks and sets in one atomic step, so a late Answer on another thread and this
    // destructor cannot both send.
    if (!answered_.exchange(true)) {
      Send(ErrorReply("Command " + name_ + " gave no answer"));
    }
    // The sink is moved into an empty task, so it is destroyed on the main thread even when this
    // destructor runs elsewhere. Pending Send tasks hold their own copies.
    post_([sink = std::move(sink_)] {});
  }
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;

  void Answer(std::string reply_json) {
    if (answered_.exchange(true)) {
      Log(LogLevel::kWarn, kLogTarget, "Command " + name_ + " answered twice; later answer dropped");
      return;
    }
    Send(std::move(reply_json));
  }

 private:
  void Send(std::string reply_json) {
    // Send copies the sink rather than moving it, as the destructor still needs its own copy to
    // post away.
    post_([sink = sink_, text = std::move(reply_json)]() mutable { sink(std::move(text)); });
  }

  ReplySink sink_;
  MainPoster post_;
  std::string name_;
  std::atomic<bool> answered_{false};
};

class SinkResponder final : public Responder {
 public:
  // Holds a reference to the caller's sink, so it must not outlive CallCommand's frame. It answers
  // directly, not through the main-thread poster.
  explicit SinkResponder(ReplySink& sink) : sink_(sink) {}
  void Resolve(std::string json_text) override { Answer(SuccessReply(json_text)); }
  void Reject(nlohmann::json value) override { Answer(ErrorReply(value)); }
  bool answered() const { return answered_; }

 private:
  void Answer(std::string reply_json) {
    // Later answers are ignored without a warning; CallCommand reads answered() to tell whether
    // the handler answered at all.
    if (answered_) return;
    answered_ = true;
    sink_(std::move(reply_json));
  }
  ReplySink& sink_;
  bool answered_ = false;
};

nlohmann::json PayloadAsJson(const CommandPayload& payload) {
  if (const auto* json = std::get_if<nlohmann::json>(&payload)) {
    // Wide integers' texts are for the command surface's messages; the
    // facilities take numbers as numbers.
    nlohmann::json numbers = *json;
    WideIntegersToFloats(numbers);
    return numbers;
  }
  const auto& bytes = std::get<RawBytes>(payload);
  return nlohmann::json(bytes);
}

// Must be called inside a catch block: the bare throw rethrows the exception being handled so its
// message can be read.
std::string DescribeException() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

CallDispatcher::CallDispatcher(std::map<std::string, Facility*, std::less<>> facilities,
                               CommandHandler commands, CallGate gate, MainPoster post_to_main)
    : facilities_(std::move(facilities)),
      commands_(std::move(commands)),
      gate_(std::move(gate)),
      post_to_main_(std::move(post_to_main)) {}

void CallDispatcher::Dispatch(std::string_view wire_name, std::string_view page_url,
                              const std::function<CommandPayload()>& read_payload,
                              ReplySink reply) const {
  auto decision = gate_(wire_name, page_url);
  if (!decision) {
    reply(ErrorReply(decision.error()));
    return;
  }
  CommandPayload payload;
  try {
    payload = read_payload();
  } catch (...) {
    reply(ErrorReply("invalid arguments for " + std::string(wire_name) + ": " + DescribeException()));
    return;
  }
  if (const auto* to_module = std::get_if<PassToModule>(&*decision)) {
    CallFacility(to_module->module, to_module->operation, payload, std::move(reply));
  } else {
    CallCommand(std::get<PassToCommandSurface>(*decision).name, payload, std::move(reply));
  }
}

void CallDispatcher::CallFacility(std::string_view module, std::string_view operation,
                                  const CommandPayload& payload, ReplySink reply) const {
  auto found = facilities_.find(module);
  if (found == facilities_.end()) {
    // A module missing from the map gives the same not-found text as an unknown operation, naming
    // only the operation.
    reply(ErrorReply(NotFoundText(operation)));
    return;
  }
  // The name "module|operation" appears in the no-answer and answered-twice texts, as in "Command
  // store|get gave no answer".
  auto once = std::make_shared<ReplyOnce>(reply, post_to_main_,
                                          std::string(module) + "|" + std::string(operation));
  FacilityReply facility_reply = [once](FacilityResult result) {
    once->Answer(result ? SuccessReplyFor(std::move(*result)) : ErrorReply(result.error()));
  };
  bool known = false;
  try {
    known = found->second->Call(operation, PayloadAsJson(payload), std::move(facility_reply));
  } catch (...) {
    // If the facility replied before throwing, this error is dropped by ReplyOnce with a warning.
    once->Answer(ErrorReply("Command " + std::string(operation) + " failed: " + DescribeException()));
    return;
  }
  if (!known) once->Answer(ErrorReply(NotFoundText(operation)));
}

void CallDispatcher::CallCommand(std::string_view name, const CommandPayload& payload,
                                 ReplySink reply) const {
  SinkResponder responder(reply);
  bool known = false;
  try {
    // An empty handler counts as knowing no name.
    known = commands_ && commands_(name, payload, responder);
  } catch (...) {
    responder.Reject("Command " + std::string(name) + " failed: " + DescribeException());
    return;
  }
  if (!known) {
    responder.Reject(NotFoundText(name));
  } else if (!responder.answered()) {
    responder.Reject("Command " + std::string(name) + " gave no answer");
  }
}

}  // namespace quillmere::host

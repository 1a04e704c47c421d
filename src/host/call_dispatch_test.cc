/*
 * Tests CallDispatcher with a fake facility and a one-command handler. The gate is the built-in
 * allow list, and main-thread tasks go into a queue that the test runs by hand. The cases cover
 * refusals before any argument is read, routing, not-found names, synchronous own commands, wide
 * integers, late and dropped facility replies, and unreadable arguments.
 */
#include "host/call_dispatch.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/bounded_json.h"

namespace quillmere::host {
namespace {

// A facility that records its calls and answers as told: at once, later
// (the reply is kept), or never (the reply is dropped).
class FakeFacility final : public Facility {
 public:
  enum class Mode { kAnswer, kKeep, kDrop };
  std::string_view module_name() const override { return "store"; }
  std::expected<void, std::string> Setup(const FacilityEnvironment&) override { return {}; }
  bool Call(std::string_view operation, const nlohmann::json& args, FacilityReply reply) override {
    // Returning false is how the dispatcher learns that an operation is unknown; nothing is
    // recorded then.
    if (operation != "load" && operation != "get") return false;
    calls.emplace_back(std::string(operation), args);
    if (mode == Mode::kAnswer) reply(nlohmann::json{{"rid", 7}});
    if (mode == Mode::kKeep) kept = std::move(reply);
    return true;
  }
  Mode mode = Mode::kAnswer;
  std::vector<std::pair<std::string, nlohmann::json>> calls;
  FacilityReply kept;
};

class CallDispatchTest : public ::testing::Test {
 protected:
  CallDispatcher MakeDispatcher() {
    // The command handler knows only validate_git and resolves with a fixed JSON text. The gate
    // records each wire name and checks it against allow_list_ with the page address given.
    return CallDispatcher(
        {{"store", &store_}},
        [this](std::string_view name, const CommandPayload& payload, Responder& responder) {
          if (name != "validate_git") return false;
          command_payloads_.push_back(payload);
          responder.Resolve(R"({"valid":true,"version":"git version 2"})");
          return true;
        },
        [this](std::string_view wire_name, std::string_view page_url) {
          gate_calls_.emplace_back(wire_name);
          return CheckCall(allow_list_, wire_name, CallSite{"main", "main", page_url});
        },
        [this](std::function<void()> task) { posted_.push_back(std::move(task)); });
  }

  // Calls and returns the replies given so far, running what was posted to the main thread.
  std::vector<std::string> Call(const CallDispatcher& dispatcher, std::string_view name,
                                CommandPayload payload = nlohmann::json::object(),
                                std::string_view url = "quillmere://localhost/index.html") {
    // Counts payload reads, so tests can show that a refused call read nothing.
    dispatcher.Dispatch(name, url, [&] {
      ++payload_reads_;
      return payload;
    }, [this](std::string reply) { replies_.push_back(std::move(reply)); });
    RunPosted();
    return replies_;
  }
  void RunPosted() {
    // Tasks are moved out first, so a task that posts again adds to a fresh queue rather than the
    // one being iterated; clear makes the moved-from vector surely empty.
    auto tasks = std::move(posted_);
    posted_.clear();
    for (auto& task : tasks) task();
  }

  CommandAllowList allow_list_ = *BuiltInCommandAllowList();
  std::vector<CommandPayload> command_payloads_;
  std::vector<std::string> gate_calls_;
  std::vector<std::function<void()>> posted_;
  std::vector<std::string> replies_;
  int payload_reads_ = 0;
  // Last, so destroyed first: a reply it still keeps posts its rejection to
  // posted_ and replies_ as it goes.
  FakeFacility store_;
};

TEST_F(CallDispatchTest, RefusedCallsReadNothingAndRunNothing) {
  CallDispatcher dispatcher = MakeDispatcher();
  // host:fs|write_file is refused from the page's own address; the other two are refused for
  // coming from another origin.
  Call(dispatcher, "host:fs|write_file");
  Call(dispatcher, "host:store|load", nlohmann::json::object(), "https://example.com/");
  Call(dispatcher, "validate_git", nlohmann::json::object(), "https://example.com/");
  EXPECT_EQ(replies_, (std::vector<std::string>{
                          R"({"ok":false,"error":"Command host:fs|write_file not allowed by ACL"})",
                          R"({"ok":false,"error":"Command host:store|load not allowed by ACL"})",
                          R"({"ok":false,"error":"Command validate_git not allowed by ACL"})",
                      }));
  EXPECT_EQ(payload_reads_, 0);
  EXPECT_TRUE(store_.calls.empty());
  EXPECT_TRUE(command_payloads_.empty());
}

TEST_F(CallDispatchTest, RoutesOperationsToTheirFacility) {
  CallDispatcher dispatcher = MakeDispatcher();
  Call(dispatcher, "host:store|load", nlohmann::json{{"path", ".settings.dat"}});
  ASSERT_EQ(store_.calls.size(), 1u);
  EXPECT_EQ(store_.calls[0].first, "load");
  EXPECT_EQ(store_.calls[0].second, (nlohmann::json{{"path", ".settings.dat"}}));
  EXPECT_EQ(replies_, (std::vector<std::string>{R"({"ok":true,"value":{"rid":7}})"}));
  // The gate sees the full wire name once, while the facility gets only the operation after the
  // bar.
  EXPECT_EQ(gate_calls_, (std::vector<std::string>{"host:store|load"}));
}

TEST_F(CallDispatchTest, UnknownNamesPastTheGateAreNotFound) {
  CallDispatcher dispatcher = MakeDispatcher();
  // Each name passes the gate but matches nothing: an unknown store operation, two modules with no
  // facility, and an own command the handler does not know. Each error names only the part after
  // the bar.
  Call(dispatcher, "host:store|get_store");
  Call(dispatcher, "host:window|title");
  Call(dispatcher, "host:fs|scope_app_index");
  Call(dispatcher, "create_zipper");
  EXPECT_EQ(replies_, (std::vector<std::string>{
                          R"({"ok":false,"error":"Command get_store not found"})",
                          R"({"ok":false,"error":"Command title not found"})",
                          R"({"ok":false,"error":"Command scope_app_index not found"})",
                          R"({"ok":false,"error":"Command create_zipper not found"})",
                      }));
}

TEST_F(CallDispatchTest, OwnCommandsAnswerBeforeDispatchReturns) {
  CallDispatcher dispatcher = MakeDispatcher();
  dispatcher.Dispatch("validate_git", "quillmere://localhost/index.html",
                      [] { return CommandPayload(nlohmann::json{{"gitPath", "git"}}); },
                      [this](std::string reply) { replies_.push_back(std::move(reply)); });
  // Nothing was posted: own commands reply straight through the sink, unlike facility replies.
  EXPECT_TRUE(posted_.empty());
  EXPECT_EQ(replies_, (std::vector<std::string>{
                          R"({"ok":true,"value":{"valid":true,"version":"git version 2"}})"}));
  // A RawBytes payload reaches the command handler as it is, not turned into JSON.
  Call(dispatcher, "validate_git", RawBytes{1, 2, 3});
  ASSERT_EQ(command_payloads_.size(), 2u);
  EXPECT_EQ(std::get<RawBytes>(command_payloads_[1]), (RawBytes{1, 2, 3}));
}

TEST_F(CallDispatchTest, WideIntegerTextsReachOnlyTheCommandSurface) {
  // The bridge keeps an integer past 64 bits as its text for the argument
  // errors; a facility gets the number, as it would from any JSON reader.
  const nlohmann::json payload =
      ParseBoundedJson(R"({"value":[18446744073709551616],"gitPath":"git"})", WideIntegers::kAsText).value();
  CallDispatcher dispatcher = MakeDispatcher();
  Call(dispatcher, "host:store|get", payload);
  Call(dispatcher, "validate_git", payload);
  ASSERT_EQ(store_.calls.size(), 1u);
  // The facility's copy holds the 2^64 integer as a double, while the command surface's copy still
  // carries its text.
  EXPECT_EQ(store_.calls[0].second.dump(), R"({"gitPath":"git","value":[1.8446744073709552e+19]})");
  ASSERT_EQ(command_payloads_.size(), 1u);
  EXPECT_EQ(WideIntegerText(std::get<nlohmann::json>(command_payloads_[0])["value"][0]),
            "18446744073709551616");
}

TEST_F(CallDispatchTest, LateAnswersArriveOnceAndDroppedOnesReject) {
  CallDispatcher dispatcher = MakeDispatcher();
  store_.mode = FakeFacility::Mode::kKeep;
  Call(dispatcher, "host:store|get");
  EXPECT_TRUE(replies_.empty());
  // The first answer goes through; ReplyOnce drops the second with a warning. Neither reaches
  // replies_ until the posted tasks run.
  store_.kept(nlohmann::json::array({"C:/git", true}));
  store_.kept(std::unexpected(std::string("second answer")));
  RunPosted();
  EXPECT_EQ(replies_, (std::vector<std::string>{R"({"ok":true,"value":["C:/git",true]})"}));

  replies_.clear();
  store_.mode = FakeFacility::Mode::kDrop;
  // In kDrop mode the facility lets its reply go at once. When CallFacility returns, the last
  // ReplyOnce copy is gone, and its destructor posts the rejection that Call then runs.
  Call(dispatcher, "host:store|get");
  EXPECT_EQ(replies_, (std::vector<std::string>{
                          R"({"ok":false,"error":"Command store|get gave no answer"})"}));
}

TEST_F(CallDispatchTest, UnreadableArgumentsRejectTheCall) {
  CallDispatcher dispatcher = MakeDispatcher();
  dispatcher.Dispatch("validate_git", "quillmere://localhost/index.html",
                      []() -> CommandPayload { throw std::runtime_error("bad JSON"); },
                      [this](std::string reply) { replies_.push_back(std::move(reply)); });
  EXPECT_EQ(replies_, (std::vector<std::string>{
                          R"({"ok":false,"error":"invalid arguments for validate_git: bad JSON"})"}));
  // The handler never runs when the payload cannot be read.
  EXPECT_TRUE(command_payloads_.empty());
}

}  // namespace
}  // namespace quillmere::host

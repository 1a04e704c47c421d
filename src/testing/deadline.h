// Test support: a time limit for operations that could hang, so that a
// regression fails its test instead of holding up the whole run. For tests only.
#ifndef QUILLMERE_TESTING_DEADLINE_H_
#define QUILLMERE_TESTING_DEADLINE_H_

#include <functional>
#include <optional>
#include <string>

namespace quillmere::testing {

/// Runs `body` in a child process and gives back the text it returned, or
/// nothing when the child has not ended within `seconds`; it is killed then.
/// The limit holds until the child has ended, also when the body closes its
/// descriptors or starts another program in its place. A child that gives no
/// answer in another way (it ends by a signal, exits with a non-zero status,
/// or exits before `body` returns) also gives nothing, and fails the running
/// test with what happened, as does a body that throws (the failure names the
/// exception) and a child that cannot be started. The child always ends with
/// `_exit` and never returns into the test framework. `body` reports through
/// its text alone: test assertions in it are lost.
std::optional<std::string> WithinSeconds(int seconds, const std::function<std::string()>& body);

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTING_DEADLINE_H_

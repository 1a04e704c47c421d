// Runs the facilities' page scripts in Node against a small stand-in for the
// page (the bridge, the document, links), since a broken script would break
// every page the window loads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "host/facilities/dialog_facility.h"
#include "host/facilities/shell_facility.h"
#include "testing/test_repo.h"

namespace quillmere::host {
namespace {

using quillmere::testing::Shell;
using quillmere::testing::TempDir;

// The bridge stand-in records every message and answers the way the host
// does: one JSON text, here a refusal for confirm and null for the rest.
constexpr const char* kPage = R"js(
const sent = [];
class Element { closest() { return null; } }
let listener = null;
let loaded = null;
globalThis.Element = Element;
globalThis.window = {
  webkit: {messageHandlers: {quillmere: {postMessage(message) {
    sent.push(message);
    const refused = message.name === 'host:dialog|confirm';
    return Promise.resolve(JSON.stringify(refused
        ? {ok: false, error: 'Command host:dialog|confirm not allowed by ACL'}
        : {ok: true, value: null}));
  }}}},
};
globalThis.document = {
  readyState: 'loading',
  body: {addEventListener(type, handler) { if (type === 'click') listener = handler; }},
  addEventListener(type, handler) { if (type === 'DOMContentLoaded') loaded = handler; },
};
function link(target, href) {
  const element = new Element();
  element.target = target;
  element.href = href;
  const inner = new Element();
  inner.closest = () => element;
  return inner;
}
function click(target) {
  const event = {target, prevented: false, preventDefault() { this.prevented = true; }};
  listener(event);
  return event.prevented;
}
)js";

// Runs after both facilities' scripts: alert must return undefined at once, confirm must reject
// with the bridge's error text, no click listener may exist before DOMContentLoaded fires, and
// each of five clicks reports whether its default was prevented.
constexpr const char* kChecks = R"js(
(async () => {
  const result = {};
  result.alertReturns = window.alert('saved') === undefined;
  try {
    await window.confirm('sure?');
    result.confirm = 'resolved';
  } catch (error) {
    result.confirm = error;
  }
  result.listensBeforeReady = listener !== null;
  loaded();
  result.clicks = [
    click(link('_blank', 'https://example.org/docs')),
    click(link('_blank', 'mailto:someone@example.org')),
    click(link('', 'https://example.org/same-window')),
    click(link('_blank', 'file:///etc/passwd')),
    click(new Element()),
  ];
  result.sent = sent;
  console.log(JSON.stringify(result));
})();
)js";

// Skipped when node is missing, as the scripts have no other engine to run in here.
TEST(InitScriptTest, AlertConfirmAndLinkOpenerTalkToTheBridge) {
  if (system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  TempDir folder;
  // The page setup comes first so the scripts find window and document, and the checks come last
  // so they see what the scripts installed.
  folder.WriteFile(
      "page.js", std::string(kPage) + DialogFacility().InitScript() + ShellFacility().InitScript() + kChecks);
  // Standard error is merged into the output, so any script error or warning breaks the exact
  // comparison.
  const std::string output = Shell(folder.path(), "node page.js 2>&1");
  // Only the two _blank links to web and mail addresses are prevented and sent to shell open; the
  // same-window link, the file URL and the element that is no link pass untouched, and confirm's
  // refusal arrives as the rejection value.
  EXPECT_EQ(output,
            "{\"alertReturns\":true,\"confirm\":\"Command host:dialog|confirm not allowed by ACL\","
            "\"listensBeforeReady\":false,\"clicks\":[true,true,false,false,false],\"sent\":["
            "{\"name\":\"host:dialog|message\",\"payload\":{\"message\":\"saved\"}},"
            "{\"name\":\"host:dialog|confirm\",\"payload\":{\"message\":\"sure?\"}},"
            "{\"name\":\"host:shell|open\",\"payload\":{\"path\":\"https://example.org/docs\"}},"
            "{\"name\":\"host:shell|open\",\"payload\":{\"path\":\"mailto:someone@example.org\"}}]}\n");
}

}  // namespace
}  // namespace quillmere::host

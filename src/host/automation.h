// WebDriver automation for the automation program only: the automation
// session drives the window's own web view. GTK/WebKit header; host only.
#ifndef QUILLMERE_HOST_AUTOMATION_H_
#define QUILLMERE_HOST_AUTOMATION_H_

#include <string>

#include <webkit2/webkit2.h>

namespace quillmere::host {

/// Lets an automation client (WebKitWebDriver) start a session on `context`.
void AllowAutomation(WebKitWebContext* context, const std::string& product_name);

/// Answers the session's request for a browsing context with `web_view`
/// (created controlled by automation). A further request is refused, as the
/// program has one window.
void UseForAutomation(WebKitWebContext* context, WebKitWebView* web_view);

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_AUTOMATION_H_

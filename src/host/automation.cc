/*
 * Enables WebDriver automation on a web context and hands the window's single web view to the
 * session. AllowAutomation stores the product name on the context. UseForAutomation connects a
 * handler that, when a session starts, labels the session with that name and answers its
 * create-web-view requests.
 */
#include "host/automation.h"

#include "host/log.h"

namespace quillmere::host {
namespace {

constexpr std::string_view kLogTarget = "quillmere::host::automation";

struct AutomationTarget {
  WebKitWebView* web_view;
  // Set after the first hand-out and never reset, so any later request on this connection is
  // refused, even from a new session.
  bool handed_out = false;
};

WebKitWebView* OnCreateWebView(WebKitAutomationSession* /*session*/, gpointer user_data) {
  auto* target = static_cast<AutomationTarget*>(user_data);
  if (target->handed_out) {
    Log(LogLevel::kWarn, kLogTarget, "automation asked for a second web view; the program has one");
    return nullptr;
  }
  target->handed_out = true;
  return target->web_view;
}

void OnAutomationStarted(WebKitWebContext* context, WebKitAutomationSession* session,
                         gpointer user_data) {
  auto* info = webkit_application_info_new();
  // Reads the name that AllowAutomation stored; without it, the session's name is empty.
  const char* name = static_cast<const char*>(g_object_get_data(G_OBJECT(context), "quillmere-product"));
  webkit_application_info_set_name(info, name ? name : "");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(OnCreateWebView), user_data);
  Log(LogLevel::kInfo, kLogTarget, "automation session started");
}

}  // namespace

void AllowAutomation(WebKitWebContext* context, const std::string& product_name) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_object_set_data_full(G_OBJECT(context), "quillmere-product", g_strdup(product_name.c_str()), g_free);
}

void UseForAutomation(WebKitWebContext* context, WebKitWebView* web_view) {
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(OnAutomationStarted), new AutomationTarget{web_view},
      [](gpointer data, GClosure*) { delete static_cast<AutomationTarget*>(data); }, GConnectFlags{});
}

}  // namespace quillmere::host

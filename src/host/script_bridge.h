// The web view's end of the command bridge: the script message handler with
// reply named "quillmere". GTK/WebKit header; used only inside the host.
#ifndef QUILLMERE_HOST_SCRIPT_BRIDGE_H_
#define QUILLMERE_HOST_SCRIPT_BRIDGE_H_

#include <webkit2/webkit2.h>

#include "host/call_dispatch.h"

namespace quillmere::host {

/// The name under which the page reaches the bridge:
/// window.webkit.messageHandlers.quillmere.postMessage({name, payload}), or
/// {name, bytes} with a raw-bytes payload in Base64. The name and every string
/// are read with their full length, U+0000 included. The promise resolves with
/// the reply text of host/bridge_call.h; an answer given after the message was
/// handled (every facility's) is made in the script context of its moment.
inline constexpr char kBridgeHandlerName[] = "quillmere";

/// Registers the handler on `manager` and answers every message of `web_view`
/// through `dispatcher`. `dispatcher` and `web_view` must outlive the manager's
/// use of the handler (the window's lifetime). Returns false when the name is
/// already registered.
bool ConnectScriptBridge(WebKitUserContentManager* manager, WebKitWebView* web_view,
                         const CallDispatcher* dispatcher);

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_SCRIPT_BRIDGE_H_

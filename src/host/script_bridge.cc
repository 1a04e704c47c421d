#include "host/script_bridge.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/bridge_call.h"
#include "host/log.h"
#include "lib/git/bounded_json.h"

namespace quillmere::host {
namespace {

constexpr std::string_view kLogTarget = "quillmere::host::bridge";

struct BridgeData {
  WebKitWebView* web_view;
  const CallDispatcher* dispatcher;
};

template <typename T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
using JscValuePtr = std::unique_ptr<JSCValue, GObjectUnref<JSCValue>>;

std::string TakeString(char* text) {
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

std::optional<std::string> StringProperty(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return std::nullopt;
  JscValuePtr value(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  return TakeString(jsc_value_to_string(value.get()));
}

RawBytes CopyBytes(const void* data, gsize size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return RawBytes(bytes, bytes + size);
}

// ArrayBuffer and typed arrays stand for raw bytes; everything else travels as JSON.
CommandPayload ReadPayload(JSCValue* message) {
  JscValuePtr payload(jsc_value_object_get_property(message, "payload"));
  if (!payload || jsc_value_is_undefined(payload.get()) || jsc_value_is_null(payload.get())) {
    return nlohmann::json::object();
  }
  if (jsc_value_is_array_buffer(payload.get())) {
    gsize size = 0;
    const void* data = jsc_value_array_buffer_get_data(payload.get(), &size);
    return CopyBytes(data, size);
  }
  if (jsc_value_is_typed_array(payload.get())) {
    const void* data = jsc_value_typed_array_get_data(payload.get(), nullptr);
    return CopyBytes(data, jsc_value_typed_array_get_size(payload.get()));
  }
  std::string json = TakeString(jsc_value_to_json(payload.get(), 0));
  if (json.empty()) return nlohmann::json::object();
  // Thrown, the reason reaches the page as "invalid arguments for <name>: ...".
  auto parsed = ParseBoundedJson(json);
  if (!parsed) throw std::runtime_error(parsed.error());
  return std::move(*parsed);
}

// Keeps the WebKit reply and the script context that its answer is made in.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(static_cast<JSCContext*>(g_object_ref(context))) {}
  ~PageReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  void Send(const std::string& reply_json) {
    if (sent_) return;
    sent_ = true;
    JscValuePtr value(jsc_value_new_string(context_, reply_json.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool sent_ = false;
};

gboolean OnScriptMessage(WebKitUserContentManager* /*manager*/, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer user_data) {
  const auto* data = static_cast<const BridgeData*>(user_data);
  auto page_reply = std::make_shared<PageReply>(reply, jsc_value_get_context(message));
  ReplySink sink = [page_reply](std::string reply_json) { page_reply->Send(reply_json); };
  try {
    std::optional<std::string> name = StringProperty(message, "name");
    if (!name) {
      sink(ErrorReply("bridge message without a command name"));
      return TRUE;
    }
    const char* uri = webkit_web_view_get_uri(data->web_view);
    data->dispatcher->Dispatch(*name, uri ? uri : "", [message] { return ReadPayload(message); },
                               sink);
  } catch (const std::exception& error) {
    Log(LogLevel::kError, kLogTarget, std::string("bridge call failed: ") + error.what());
    sink(ErrorReply(std::string("bridge call failed: ") + error.what()));
  } catch (...) {
    sink(ErrorReply("bridge call failed"));
  }
  return TRUE;
}

void DeleteBridgeData(gpointer data, GClosure* /*closure*/) {
  delete static_cast<BridgeData*>(data);
}

}  // namespace

bool ConnectScriptBridge(WebKitUserContentManager* manager, WebKitWebView* web_view,
                         const CallDispatcher* dispatcher) {
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(OnScriptMessage),
                        new BridgeData{web_view, dispatcher}, DeleteBridgeData, GConnectFlags{});
  return webkit_user_content_manager_register_script_message_handler_with_reply(
             manager, kBridgeHandlerName, nullptr) != FALSE;
}

}  // namespace quillmere::host

#include "host/script_bridge.h"

#include <expected>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/bridge_call.h"
#include "host/log.h"
#include "lib/base/bounded_json.h"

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

RawBytes CopyBytes(const void* data, gsize size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return RawBytes(bytes, bytes + size);
}

// The whole string, U+0000 included (jsc_value_to_string stops at the first).
std::optional<std::string> StringProperty(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return std::nullopt;
  JscValuePtr value(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  GBytes* bytes = jsc_value_to_string_as_bytes(value.get());
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data != nullptr ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

// Raw bytes come as Base64 in the message's "bytes" (ui/bridge.js), since the
// engine hands typed arrays over as plain objects; a buffer that does arrive
// as one is taken as it is. Everything else travels as JSON.
CommandPayload ReadPayload(JSCValue* message) {
  if (std::optional<std::string> base64 = StringProperty(message, "bytes")) {
    gsize size = 0;
    guchar* data = g_base64_decode(base64->c_str(), &size);
    RawBytes bytes = CopyBytes(data, size);
    g_free(data);
    return bytes;
  }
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
  // Integers past 64 bits keep their text, so that an argument error names them
  // as sent. Thrown, a reason reaches the page as "invalid arguments for <name>: ...".
  std::expected<nlohmann::json, std::string> parsed = ParseBoundedJson(json, WideIntegers::kAsText);
  if (!parsed) throw std::runtime_error(parsed.error());
  return *std::move(parsed);
}

// The answer's JSCValue must belong to the script context that WebKit reads
// it with: its shared context for messages, which it drops after some seconds
// without use and makes anew. The message's context is that one only while
// the message is being handled; a later answer takes a fresh value from the
// web view first. Main thread only.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* message_context, WebKitWebView* web_view)
      : reply_(webkit_script_message_reply_ref(reply)), message_context_(message_context) {
    g_weak_ref_init(&web_view_, web_view);
  }
  ~PageReply() {
    // Unanswered, the reply answers undefined by itself, in WebKit's own context.
    webkit_script_message_reply_unref(reply_);
    g_weak_ref_clear(&web_view_);
  }
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  /// The message has been handled: its context may go from now on.
  void EndOfMessage() { message_context_ = nullptr; }

  void Send(std::string reply_json) {
    if (sent_) return;
    sent_ = true;
    if (message_context_ != nullptr) {
      Return(reply_, message_context_, reply_json);
      return;
    }
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&web_view_));
    if (view == nullptr) return;  // the page is gone, and its call with it
    // Any script will do: its result is made in the context of the moment.
    webkit_web_view_evaluate_javascript(view, "0", -1, kReplyWorld, nullptr, nullptr, OnFreshValue,
                                        new LateAnswer{webkit_script_message_reply_ref(reply_),
                                                       std::move(reply_json)});
    g_object_unref(view);
  }

 private:
  static constexpr char kReplyWorld[] = "quillmere-bridge";

  struct LateAnswer {
    WebKitScriptMessageReply* reply;
    std::string reply_json;
  };

  static void Return(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& reply_json) {
    GBytes* bytes = g_bytes_new_static(reply_json.data(), reply_json.size());
    JscValuePtr value(jsc_value_new_string_from_bytes(context, bytes));
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value.get());
  }

  static void OnFreshValue(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<LateAnswer> answer(static_cast<LateAnswer*>(data));
    GError* error = nullptr;
    JscValuePtr fresh(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
    if (fresh) {
      Return(answer->reply, jsc_value_get_context(fresh.get()), answer->reply_json);
    } else {
      Log(LogLevel::kWarn, kLogTarget,
          std::string("a late bridge answer found no page to go to: ") + (error ? error->message : "?"));
      if (error) g_error_free(error);
    }
    webkit_script_message_reply_unref(answer->reply);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* message_context_;  // not owned; valid only while the message is handled
  GWeakRef web_view_;
  bool sent_ = false;
};

gboolean OnScriptMessage(WebKitUserContentManager* /*manager*/, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer user_data) {
  const auto* data = static_cast<const BridgeData*>(user_data);
  auto page_reply =
      std::make_shared<PageReply>(reply, jsc_value_get_context(message), data->web_view);
  ReplySink sink = [page_reply](std::string reply_json) { page_reply->Send(std::move(reply_json)); };
  try {
    std::optional<std::string> name = StringProperty(message, "name");
    if (!name) {
      sink(ErrorReply("bridge message without a command name"));
    } else {
      const char* uri = webkit_web_view_get_uri(data->web_view);
      data->dispatcher->Dispatch(*name, uri ? uri : "", [message] { return ReadPayload(message); },
                                 sink);
    }
  } catch (const std::exception& error) {
    Log(LogLevel::kError, kLogTarget, std::string("bridge call failed: ") + error.what());
    sink(ErrorReply(std::string("bridge call failed: ") + error.what()));
  } catch (...) {
    sink(ErrorReply("bridge call failed"));
  }
  page_reply->EndOfMessage();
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

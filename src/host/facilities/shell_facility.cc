#include "host/facilities/shell_facility.h"

#include <gio/gio.h>

#include <memory>

#include "host/facilities/facility_args.h"

namespace quillmere::host {
namespace {

// Clicks on links with target "_blank" and a mail, telephone or web address
// go to the shell's open instead of navigating the page.
constexpr const char* kLinkOpenerScript = R"js(
(function () {
  function onClick(event) {
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link || link.target !== '_blank' || !link.href) return;
    let protocol;
    try {
      protocol = new URL(link.href).protocol;
    } catch (e) {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(protocol)) return;
    event.preventDefault();
    window.webkit.messageHandlers.quillmere.postMessage({name: 'host:shell|open', payload: {path: link.href}});
  }
  function listen() {
    document.body.addEventListener('click', onClick);
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', listen);
  } else {
    listen();
  }
})();
)js";

struct Launch {
  std::string address;
  FacilityReply reply;
};

void Launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) {
    launch->reply(nlohmann::json());
    return;
  }
  launch->reply(std::unexpected("cannot open " + launch->address + ": " + error->message));
  g_error_free(error);
}

}  // namespace

// Written out rather than as a regular expression: the standard library's
// matcher recurses per character and can exhaust the stack on a long address.
bool IsOpenableAddress(std::string_view address) {
  constexpr std::string_view kSchemes[] = {"mailto:", "tel:", "http://", "https://"};
  for (const std::string_view scheme : kSchemes) {
    if (!address.starts_with(scheme)) continue;
    const std::string_view rest = address.substr(scheme.size());
    // A word character, then at least one more character of any kind but a line feed.
    const auto word = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    return rest.size() >= 2 && word(rest[0]) && rest[1] != '\n';
  }
  return false;
}

std::string ShellFacility::InitScript() const { return kLinkOpenerScript; }

bool ShellFacility::Call(std::string_view operation, const nlohmann::json& args, FacilityReply reply) {
  if (operation != "open") return false;
  auto address = RequireString(args, "path", "open");
  if (!address) {
    reply(std::unexpected(address.error()));
    return true;
  }
  if (!IsOpenableAddress(*address)) {
    reply(std::unexpected("refused to open " + *address +
                          ": only web, mail and telephone addresses are opened"));
    return true;
  }
  auto* launch = new Launch{*address, std::move(reply)};
  g_app_info_launch_default_for_uri_async(launch->address.c_str(), nullptr, nullptr, Launched, launch);
  return true;
}

}  // namespace quillmere::host

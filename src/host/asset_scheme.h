// The page origin: the custom URI scheme "quillmere" on the web context,
// answered from the embedded page files. GTK/WebKit header; host only.
#ifndef QUILLMERE_HOST_ASSET_SCHEME_H_
#define QUILLMERE_HOST_ASSET_SCHEME_H_

#include <webkit2/webkit2.h>

#include "host/host_setup.h"

namespace quillmere::host {

/// Registers the page scheme on `context`; every request is answered through
/// `find`, a request that finds nothing failing its load with the error text.
void RegisterAssetScheme(WebKitWebContext* context, AssetResolver find);

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_ASSET_SCHEME_H_

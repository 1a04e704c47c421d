// The page of this program, as generated at build time from the page's build
// output (target quillmere_page_assets).
#ifndef QUILLMERE_LIB_ASSETS_PAGE_ASSETS_H_
#define QUILLMERE_LIB_ASSETS_PAGE_ASSETS_H_

#include "lib/assets/embedded_asset_table.h"

namespace quillmere {

/// The table over the generated constant data; costs nothing (no copy, no decoding).
EmbeddedAssetTable EmbeddedPageAssets();

}  // namespace quillmere

#endif  // QUILLMERE_LIB_ASSETS_PAGE_ASSETS_H_

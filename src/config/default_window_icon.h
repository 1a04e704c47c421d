// The window icon's pixels, generated at build time from icons/32x32.png.
#ifndef QUILLMERE_CONFIG_DEFAULT_WINDOW_ICON_H_
#define QUILLMERE_CONFIG_DEFAULT_WINDOW_ICON_H_

#include <cstdint>

namespace quillmere {

/// 32 x 32 RGBA, rows from the top.
extern const std::uint8_t kWindowIconRgba[4096];

}  // namespace quillmere

#endif  // QUILLMERE_CONFIG_DEFAULT_WINDOW_ICON_H_

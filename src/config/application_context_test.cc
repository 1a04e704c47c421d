/*
 * Builds the application context from a one-entry fake asset table and checks what it carries. The
 * first test covers the built-in configuration: product identity and version, the single main
 * window's size and flags, security and build settings, packaging icons, and the sizes of the
 * permission authority's allow list and catalogue. The second checks that the context holds the
 * asset table it was given. The third compares the default window icon's pixels with an
 * independent libpng decode of the 32x32 icon file. Each test calls Build() afresh, so no context
 * is shared between tests.
 */
#include "config/application_context.h"

#include <cstring>

#include <gtest/gtest.h>
#include <png.h>

namespace quillmere {
namespace {

// The icon PNG decoded by libpng, a reader other than the generator's.
std::vector<std::uint8_t> DecodePng(const char* path, png_uint_32& width, png_uint_32& height) {
  // libpng's simplified API needs a zeroed png_image with its version set before begin_read will
  // fill in the header fields.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // On failure the empty vector comes back and width and height keep the caller's values, so the
  // caller's size asserts catch it.
  if (!png_image_begin_read_from_file(&image, path)) return {};
  image.format = PNG_FORMAT_RGBA;
  // The size is taken after the format is set, so it counts 4 bytes per pixel: 32 x 32 x 4 = 4096.
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows, the same layout as the icon's rgba buffer.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return pixels;
}

const std::uint8_t kFakeStream[] = {6};  // an empty Brotli stream
const EmbeddedAsset kFakeAssets[] = {{"/index.html", kFakeStream}};

ApplicationContext Build() {
  auto context = build_application_context(EmbeddedAssetTable(kFakeAssets, {}, {}));
  // This is EXPECT rather than ASSERT because gtest's ASSERT macros return void and cannot be used
  // in a function that returns a value.
  EXPECT_TRUE(context.has_value()) << context.error();
  return std::move(*context);
}

TEST(ApplicationContextTest, IdentityAndWindow) {
  const ApplicationContext context = Build();
  const BuiltInConfiguration& config = context.config;
  EXPECT_EQ(config.product_name, "Quillmere");
  EXPECT_EQ(config.version, "1.1.0");
  EXPECT_EQ(config.identifier, "com.quillmere.app");
  EXPECT_EQ(context.package_info.name, "Quillmere");
  EXPECT_EQ(context.package_info.package_name, "Quillmere");
  EXPECT_EQ(context.package_info.version, (SemanticVersion{1, 1, 0, "", ""}));

  ASSERT_EQ(config.app.windows.size(), 1u);
  const MainWindowSpec& window = config.app.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Quillmere");
  EXPECT_EQ(window.width, 500.0);
  EXPECT_EQ(window.height, 450.0);
  EXPECT_FALSE(window.x.has_value());
  EXPECT_FALSE(window.centered);
  EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
  EXPECT_TRUE(window.decorated && window.visible && window.takes_focus && window.focusable);
  EXPECT_FALSE(window.zoom_hotkeys_enabled || window.private_browsing || window.fullscreen || window.maximized);
  EXPECT_FALSE(window.web_data_folder.has_value());
  EXPECT_FALSE(window.developer_tools.has_value());

  const SecuritySettings& security = config.app.security;
  EXPECT_FALSE(security.content_security_policy.has_value());
  EXPECT_FALSE(security.global_scripting_object || security.serve_disk_files || security.freeze_prototype);
  EXPECT_TRUE(config.facility_settings.empty());
  EXPECT_EQ(config.build.page_folder, "../build");
  EXPECT_EQ(config.build.development_server.scheme, "http");
  EXPECT_EQ(config.build.development_server.host, "localhost");
  EXPECT_EQ(config.packaging.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  // 119 is the length of the built-in operation table in command_allow_list.cc.
  EXPECT_EQ(context.authority.allow_list.allowed.size(), 119u);
  EXPECT_EQ(context.authority.catalogue.modules().size(), 15u);
}

TEST(ApplicationContextTest, KeepsTheAssetTableItWasGiven) {
  const ApplicationContext context = Build();
  ASSERT_NE(context.assets, nullptr);
  ASSERT_EQ(context.assets->assets().size(), 1u);
  // Pointer equality shows that the stored entry's bytes are kFakeStream itself, not a copy of it.
  EXPECT_EQ(context.assets->assets()[0].brotli.data(), kFakeStream);  // moved, not copied
  EXPECT_EQ(context.assets->Get("/index.html"), std::vector<std::uint8_t>{});
}

TEST(ApplicationContextTest, WindowIconIsThePixelsOfTheIconFile) {
  const ApplicationContext context = Build();
  const DefaultWindowIcon& icon = context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 x 32 pixels x 4 RGBA bytes = 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  png_uint_32 width = 0, height = 0;
  const auto pixels = DecodePng(QUILLMERE_ICON_DIR "/32x32.png", width, height);
  ASSERT_EQ(width, 32u);
  ASSERT_EQ(height, 32u);
  // The four-iterator std::equal also compares lengths, so an empty decode fails here.
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), icon.rgba.begin(), icon.rgba.end()));
}

}  // namespace
}  // namespace quillmere

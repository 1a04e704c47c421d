/*
 * Checks that Run refuses a context without a window or without page assets and returns the exact
 * error text. Each case builds a fresh embedded context, spoils one field and runs a new builder,
 * so no display is needed.
 */
#include "host/host_builder.h"

#include <gtest/gtest.h>

#include "lib/assets/page_assets.h"

namespace quillmere::host {
namespace {

TEST(HostBuilderTest, RefusesAContextItCannotOpenAWindowFor) {
  struct Case {
    const char* what;
    void (*spoil)(ApplicationContext&);
    const char* error;
  } cases[] = {
      {"no window", [](ApplicationContext& c) { c.config.app.windows.clear(); },
       "the configuration names no window"},
      {"no page", [](ApplicationContext& c) { c.assets.reset(); }, "the context holds no page assets"},
  };
  for (const Case& c : cases) {
    auto context = build_application_context(EmbeddedPageAssets());
    ASSERT_TRUE(context.has_value()) << context.error();
    c.spoil(*context);
    auto ran = HostBuilder().Run(std::move(*context));
    ASSERT_FALSE(ran.has_value()) << c.what;
    EXPECT_EQ(ran.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace quillmere::host

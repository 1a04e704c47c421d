/*
 * Checks ParseUrl against two tables of texts. Each accepted text is compared field by field, and
 * each rejected one must fail with the exact message built from the text and a short reason.
 */
#include "config/url.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(UrlTest, Parses) {
  const struct {
    std::string_view text;
    std::string_view scheme, host;
    std::optional<std::uint16_t> port;
    std::string_view path, query, fragment;
  } cases[] = {
      {"http://localhost:5173", "http", "localhost", 5173, "/", "", ""},
      {"quillmere://localhost/index.html", "quillmere", "localhost", std::nullopt, "/index.html", "", ""},
      {"HTTPS://Example.COM/a/b?x=1#top", "https", "example.com", std::nullopt, "/a/b", "x=1", "top"},
      {"http://user@[::1]:8080/p", "http", "[::1]", 8080, "/p", "", ""},
      {"http://host:/", "http", "host", std::nullopt, "/", "", ""},
      {"about:blank", "about", "", std::nullopt, "blank", "", ""},
  };
  for (const auto& c : cases) {
    const auto url = ParseUrl(c.text);
    // ASSERT rather than EXPECT, because the checks below dereference the result and must not run
    // on a failure.
    ASSERT_TRUE(url.has_value()) << c.text << ": " << url.error();
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
    EXPECT_EQ(url->query, c.query) << c.text;
    EXPECT_EQ(url->fragment, c.fragment) << c.text;
  }
  EXPECT_EQ(ParseUrl("http://a/")->EffectivePort(), 80);
  EXPECT_EQ(ParseUrl("https://a/")->EffectivePort(), 443);
}

TEST(UrlTest, Rejects) {
  const struct {
    std::string_view text, reason;
  } cases[] = {
      {"", "no scheme"},
      {"://host", "no scheme"},
      {"1http://host", "bad scheme"},
      {"http://", "empty host"},
      {"http://:80/", "empty host"},
      {"http://host:65536/", "bad port"},
      {"http://host:8o/", "bad port"},
      {"http://[::1/", "unclosed IPv6 address"},
      {"http://ho st/", "white space or control character"},
  };
  for (const auto& c : cases) {
    const auto url = ParseUrl(c.text);
    ASSERT_FALSE(url.has_value()) << c.text;
    // The whole message is compared, so any change to its wording or to the backquotes around the
    // text fails here.
    EXPECT_EQ(url.error(), "invalid URL `" + std::string(c.text) + "`: " + std::string(c.reason)) << c.text;
  }
}

}  // namespace
}  // namespace quillmere

/*
 * Checks the conversion between file paths and scheme URLs in both directions, and the choice of a
 * content type from a file name. Reading a URL yields a decoded path or no value, and writing one
 * must encode enough that reading it returns the same path. The expectations are plain tables and
 * strings, and no file is opened.
 */
#include "framework/WebViewUrls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace plugin {
namespace {

TEST(WebViewUrls, SchemeUrlsOfBothFormsNameTheirFile) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  };
  // A malformed escape stays as it is, so /a%zzb keeps its percent sign, but an encoded zero byte
  // refuses the whole URL. In the example.com row the text after the two slashes is a host, so
  // nothing is returned instead of /etc/passwd.
  const Case cases[] = {
      {"stompforge:/usr/share/stompforge/web/index.html", "/usr/share/stompforge/web/index.html"},
      {"stompforge:///tmp/a.png?v=18C2F3A9B10", "/tmp/a.png"},
      {"stompforge:///tmp/My%20Pedal/b%C3%A4ck%2Bfront.png?v=FF",
       "/tmp/My Pedal/b\xC3\xA4"
       "ck+front.png"},
      {"stompforge:/web/page.html#top", "/web/page.html"},
      {"STOMPFORGE:/web/index.html", "/web/index.html"},
      {"stompforge:/100%", "/100%"},
      {"stompforge:/a%zzb", "/a%zzb"},
      {"stompforge://example.com/etc/passwd", std::nullopt},
      {"stompforge:relative/index.html", std::nullopt},
      {"stompforge:", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"stompforgex:/a", std::nullopt},
      {"stompforge:/a%00.png", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SchemeUrlToPath(c.url, "stompforge"), c.path) << c.url;
  }
}

TEST(WebViewUrls, PageUrlIsPercentEncodedAndReadsBackToTheSamePath) {
  const std::string path = "/home/ann/My Pedals/b\xC3\xA4ss+100%/index#1.html";
  const std::string url = PageUrlForPath("stompforge", path);
  // The number sign has to become %23, or reading the URL back would stop at index and take the
  // rest for a fragment.
  EXPECT_EQ(url, "stompforge:/home/ann/My%20Pedals/b%C3%A4ss%2B100%25/index%231.html");
  EXPECT_EQ(SchemeUrlToPath(url, "stompforge"), path);
  EXPECT_EQ(PageUrlForPath("", "/a b/i.html"), "file:///a%20b/i.html");
}

TEST(WebViewUrls, ContentTypeIgnoresLetterCase) {
  // The last row has its only dot in a folder name, which must not count as an extension. Names
  // without a known extension fall back to text/plain.
  const std::pair<const char*, const char*> cases[] = {
      {"/w/index.html", "text/html"},    {"/w/INDEX.HTML", "text/html"},
      {"/w/a.htm", "text/html"},         {"/w/style.Css", "text/css"},
      {"/w/app.js", "text/javascript"},  {"/w/mod.mjs", "text/javascript"},
      {"/w/data.json", "text/json"},     {"/w/p.png", "image/png"},
      {"/w/P.PNG", "image/png"},         {"/w/a.jpg", "image/jpeg"},
      {"/w/a.JPEG", "image/jpeg"},       {"/w/a.gif", "image/gif"},
      {"/w/a.webp", "image/webp"},       {"/w/a.svg", "image/svg+xml"},
      {"/w/f.woff", "font/woff"},        {"/w/f.woff2", "font/woff2"},
      {"/w/f.ttf", "font/ttf"},          {"/w/f.OTF", "font/otf"},
      {"/w/m.wasm", "application/wasm"}, {"/w/readme", "text/plain"},
      {"/w/notes.txt", "text/plain"},    {"/w.png/readme", "text/plain"},
  };
  for (const auto& [path, type] : cases) EXPECT_STREQ(ContentTypeForPath(path), type) << path;
}

}  // namespace
}  // namespace plugin

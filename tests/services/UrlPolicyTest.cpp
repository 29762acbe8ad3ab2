/*
 * Pins the answers of IsFetchAllowed and IsSameOrigin for literal URLs, the first through a table
 * of rows and the second through direct calls.
 */
#include "services/UrlPolicy.h"

#include <gtest/gtest.h>

namespace {

struct FetchCase {
  const char* url;
  bool allowLoopbackHttp;
  bool isAllowed;
};

TEST(UrlPolicy, OnlyHttpsOrLoopbackHttpUnderTheTestSwitchMayBeFetched) {
  const FetchCase cases[] = {
      {"https://www.example.com/api/v1/user", false, true},
      {"HTTPS://Example.COM:8443", false, true},
      {"http://www.example.com/x", false, false},
      {"http://www.example.com/x", true, false},
      {"http://127.0.0.1:8080/x", false, false},
      {"http://127.0.0.1:8080/x", true, true},
      {"http://127.5.6.7/x", true, true},
      {"http://[::1]:99/x", true, true},
      {"http://localhost/x", true, true},
      {"http://128.0.0.1/x", true, false},
      {"http://127.0.0.1.example.com/x", true, false},
      {"file:///etc/passwd", true, false},
      {"ftp://127.0.0.1/x", true, false},
      {"https://user@example.com/", false, false},
      {"https://example.com@127.0.0.1/", true, false},
      {"https://exa mple.com/", false, false},
      {"https://example.com\\@evil/", false, false},
      {"https://example.com:0/", false, false},
      {"https://example.com:99999/", false, false},
      {"https://:443/", false, false},
      {"https://", false, false},
      {"/relative/path", true, false},
      {"", true, false},
  };
  // A failed row does not stop the rest; the message prints the switch because some URLs appear
  // under both values.
  for (const FetchCase& c : cases)
    EXPECT_EQ(IsFetchAllowed(c.url, c.allowLoopbackHttp), c.isAllowed)
        << c.url << " switch " << c.allowLoopbackHttp;
}

TEST(UrlPolicy, OriginsCompareSchemeHostAndPortWithDefaultPorts) {
  // Letter case, path and query do not count, and a missing https port equals 443.
  EXPECT_TRUE(IsSameOrigin("https://api.example.com", "https://API.example.com:443/api/v1/x?y=1"));
  EXPECT_TRUE(IsSameOrigin("https://127.0.0.1:4000", "https://127.0.0.1:4000/path"));
  EXPECT_FALSE(IsSameOrigin("https://127.0.0.1:4000", "https://127.0.0.1:4001/path"));
  EXPECT_FALSE(IsSameOrigin("https://127.0.0.1:4000", "http://127.0.0.1:4000/path"));
  EXPECT_FALSE(IsSameOrigin("https://api.example.com", "https://cdn.example.com/"));
  // Identical text is not enough: an empty string has no origin to share.
  EXPECT_FALSE(IsSameOrigin("", ""));
}

}  // namespace

/*
 * Asks ServeSchemeRequest for files in a temporary tree and checks the status, content type and
 * body of the reply. The fixture builds two areas before each test: app/web, whose path is passed
 * as the one trusted folder, and user, which is not in that list. Below app/web a regular file is
 * served by location, while elsewhere a file must be an image by both name and content. Most tests
 * go through Serve, and those that need another URL form or folder list call ServeSchemeRequest
 * directly.
 */
#include "framework/WebViewScheme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "framework/WebViewUrls.h"
#include "tests/framework/ImageBytes.h"
#include "tests/support/TestFolder.h"

namespace plugin {
namespace {

using testsupport::TempFolder;

class WebViewScheme : public ::testing::Test {
 protected:
  // The order matters: mWeb has to be set, and the web and user folders have to exist, before the
  // FIFOs and links are made from their paths. The results of mkfifo and symlink are not checked
  // here, and a missing entry would answer 404 just like a refused one.
  void SetUp() override {
    mWeb = mFolder.MakeFolder("app/web");
    mFolder.Write("app/web/index.html", "<html></html>");
    mFolder.Write("app/web/js/app.js", "let a = 1;");
    mFolder.Write("app/web/notes.txt", "page text");
    mFolder.MakeFolder("app/web/icons");
    mFolder.Write("app/secret.txt", "beside the web folder");
    // The extra text after the signature lets a later test see that the body is the whole file and
    // not just the bytes that identify it.
    mFolder.Write("user/pic.png", std::string(test::kPngBytes) + "rest");
    mFolder.Write("user/Photo.JPG", test::kJpegBytes);
    mFolder.Write("user/anim.gif", test::kGifBytes);
    mFolder.Write("user/leaf.webp", test::kWebpBytes);
    // This file and jpeg-named.txt each meet half of the image rule, one by name and one by
    // content, and both are expected to be refused.
    mFolder.Write("user/fake.png", "not an image at all");
    mFolder.Write("user/jpeg-named.txt", test::kJpegBytes);
    mFolder.Write("user/notes.txt", "private");
    mFolder.MakeFolder("user/folder.png");
    // Opening a FIFO for reading waits for a writer: the scheme must never try.
    mkfifo((mWeb + "/pipe.js").c_str(), 0600);
    mkfifo((mFolder.path().string() + "/user/pipe.png").c_str(), 0600);
    // The links show that the target decides: linked.txt sits in the web folder but leads to a
    // private text, so it gets 404, while linked.png leads to a real image and gets 200. alias.png
    // has an image name but a text target.
    symlink((mFolder.path().string() + "/user/notes.txt").c_str(), (mWeb + "/linked.txt").c_str());
    symlink((mFolder.path().string() + "/user/pic.png").c_str(), (mWeb + "/linked.png").c_str());
    symlink((mFolder.path().string() + "/user/notes.txt").c_str(),
            (mFolder.path().string() + "/user/alias.png").c_str());
  }

  // An absolute path starts with a slash, so the URL has three slashes and an empty host. The
  // suffix is added after encoding, because an encoded question mark would become part of the file
  // name instead of starting a query.
  SchemeReply Serve(const std::string& path, const char* suffix = "") {
    return ServeSchemeRequest("stompforge://" + PercentEncodePath(path) + suffix, "stompforge",
                              {mWeb});
  }

  TempFolder mFolder;
  std::string mWeb;
};

TEST_F(WebViewScheme, ServesAnyRegularFileBelowTheWebFolderAndOnlyImagesElsewhere) {
  struct Case {
    const char* relative;
    int status;
    const char* type;
  };
  const Case cases[] = {
      {"app/web/index.html", 200, "text/html"},
      {"app/web/js/app.js", 200, "text/javascript"},
      {"app/web/notes.txt", 200, "text/plain"},
      {"app/web/linked.png", 200, "image/png"},
      {"user/pic.png", 200, "image/png"},
      {"user/Photo.JPG", 200, "image/jpeg"},
      {"user/anim.gif", 200, "image/gif"},
      {"user/leaf.webp", 200, "image/webp"},
      {"app/web/icons", 404, ""},
      {"app/web/missing.js", 404, ""},
      {"app/web/linked.txt", 404, ""},
      {"app/web/../secret.txt", 404, ""},
      {"app/secret.txt", 404, ""},
      {"user/notes.txt", 404, ""},
      {"user/fake.png", 404, ""},
      {"user/jpeg-named.txt", 404, ""},
      {"user/alias.png", 404, ""},
      {"user/folder.png", 404, ""},
      {"app/web/pipe.js", 404, ""},
      {"user/pipe.png", 404, ""},
  };
  for (const Case& c : cases) {
    // The query goes with every row, so a 200 also shows that it was cut off before the file was
    // looked up.
    const SchemeReply reply = Serve(mFolder.path().string() + "/" + c.relative, "?v=18C2F3A9B10");
    EXPECT_EQ(reply.status, c.status) << c.relative;
    EXPECT_EQ(reply.contentType, c.type) << c.relative;
    if (c.status == 404) {
      EXPECT_TRUE(reply.body.empty()) << c.relative;
    }
  }
}

TEST_F(WebViewScheme, AFileLargerThanTheBoundIsNotRead) {
  // Sparse files: their size is what counts, not what the disk holds.
  for (const std::string& path : {mWeb + "/huge.js", mFolder.path().string() + "/user/huge.png"}) {
    // The file under user needs a real PNG start, or it would be refused for its content and the
    // size check would prove nothing. In the web folder any byte will do.
    const std::string start = path.ends_with(".png") ? std::string(test::kPngBytes) : "x";
    // Write takes a path relative to the folder, so the folder's path and the slash after it are
    // cut off: with /tmp/t, /tmp/t/user/huge.png becomes user/huge.png.
    mFolder.Write(path.substr(mFolder.path().string().size() + 1), start);
    // Growing the file keeps its first bytes. A size of exactly kMaxSchemeFileBytes is still
    // served, and one byte more is refused.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kMaxSchemeFileBytes)), 0);
    EXPECT_EQ(Serve(path).status, 200) << path;
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kMaxSchemeFileBytes) + 1), 0);
    const SchemeReply reply = Serve(path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_TRUE(reply.body.empty()) << path;
  }
}

TEST_F(WebViewScheme, ServesTheWholeFileForThePageUrlForm) {
  const SchemeReply reply =
      ServeSchemeRequest(PageUrlForPath("stompforge", mWeb + "/js/app.js"), "stompforge", {mWeb});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "let a = 1;");

  const SchemeReply image = Serve(mFolder.path().string() + "/user/pic.png");
  EXPECT_EQ(image.body, std::string(test::kPngBytes) + "rest");
}

TEST_F(WebViewScheme, EncodedNamesAreDecodedBeforeTheLookUp) {
  mFolder.Write("app/web/My Pedal/b\xC3\xA4ss+1.css", "b{}");
  // The literal is split because a hex escape takes every hex digit that follows, and the c of the
  // next word would be read as part of \xBC.
  mFolder.Write(
      "user/R\xC3\xBC"
      "ckseite 100%.PNG",
      test::kPngBytes);
  EXPECT_EQ(Serve(mWeb + "/My Pedal/b\xC3\xA4ss+1.css").body, "b{}");
  EXPECT_EQ(Serve(mFolder.path().string() + "/user/R\xC3\xBC"
                                            "ckseite 100%.PNG",
                  "?v=1")
                .status,
            200);
}

TEST_F(WebViewScheme, RefusesOtherSchemesHostsAndRelativePaths) {
  const std::string index = mWeb + "/index.html";
  // The index file exists and is served under a proper URL, so these refusals come from the URL
  // alone: another scheme, a host, a relative path and no path.
  for (const std::string& url :
       {"file://" + index, "stompforge://localhost" + index, std::string("stompforge:index.html"),
        std::string("stompforge:")}) {
    EXPECT_EQ(ServeSchemeRequest(url, "stompforge", {mWeb}).status, 404) << url;
  }
}

TEST_F(WebViewScheme, WithoutTrustedFoldersOnlyImagesAreServed) {
  EXPECT_EQ(ServeSchemeRequest("stompforge:" + mWeb + "/index.html", "stompforge", {}).status, 404);
  EXPECT_EQ(ServeSchemeRequest("stompforge:" + mFolder.path().string() + "/user/pic.png",
                               "stompforge", {})
                .status,
            200);
}

}  // namespace
}  // namespace plugin

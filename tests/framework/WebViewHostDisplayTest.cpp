// Opens real WebKitGTK web views in a window (run under xvfb-run).

#include <arpa/inet.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/IWebView.h"
#include "framework/ModalChooserMark.h"
#include "framework/PlatformPaths.h"
#include "framework/WebContentLoaded.h"
#include "framework/WebKitWebViews_gtk.h"
#include "framework/WebViewContextMenu_gtk.h"
#include "framework/WebViewContext_gtk.h"
#include "framework/WebViewHelper.h"
#include "framework/WebViewUrls.h"
#include "tests/support/MainLoop.h"
#include "tests/support/TestFolder.h"

namespace plugin {
namespace {

using nlohmann::json;
using testsupport::TempFolder;

constexpr char kBundleId[] = "com.stompforge.app";

using testsupport::RunFor;
using testsupport::RunUntil;

// Records each event of the web view in plain fields, which the tests poll in their RunUntil
// conditions or compare afterwards.
class TestWebView : public IWebView {
 public:
  TestWebView() : IWebView(true, false, "stompforge") {}

  void OnWebContentLoaded() override { ++loads; }
  void OnMessageFromWebView(const char* json) override {
    // The parameter hides the json type, but a name before :: is looked up only among types and
    // namespaces, so this still parses. With false as the last argument, malformed text gives a
    // discarded value instead of an exception; Message() passes over it because it is no object.
    messages.push_back(json::parse(json, nullptr, false));
  }
  bool OnCanNavigateToURL(const char* url) override {
    // Recorded before the answer, so refused navigations are listed as well.
    navigations.push_back(url);
    return std::string(url).find("forbidden") == std::string::npos;
  }
  bool OnCanDownloadMIMEType(const char* mimeType) override {
    return std::string(mimeType) == downloadableType;
  }
  void OnDownloadedFile(const char* path) override { downloaded.push_back(path); }
  void OnFailedToDownloadFile(const char* url) override { failedDownloads.push_back(url); }
  // Replaces the count instead of adding to it: the download test expects the last report to equal
  // the whole size.
  void OnReceivedData(size_t bytesReceived, size_t) override { bytesSeen = bytesReceived; }

  // Gives the first message of that name, or null. The pointer leads into the messages vector, so
  // it is valid only until another message arrives.
  const json* Message(const std::string& name) const {
    for (const json& m : messages) {
      // The type is checked first because value() throws on anything but an object.
      if (m.is_object() && m.value("msg", "") == name) return &m;
    }
    return nullptr;
  }
  bool HasMessage(const std::string& name) const { return Message(name) != nullptr; }

  // Evaluates a script and waits for its text result.
  std::string Evaluate(const std::string& script) {
    bool done = false;
    // Stays as the answer if the script's result comes as null, so a failed comparison shows it.
    std::string result = "(not a text)";
    EvaluateJavaScript(script.c_str(), [&](const char* text) {
      if (text) result = text;
      done = true;
    });
    EXPECT_TRUE(RunUntil([&] { return done; })) << script;
    return result;
  }

  // Evaluates a script once the view runs scripts again: it runs none while a load is under way,
  // and a navigation that turned into a download still counted as one after the download was
  // done, on two loaded cores. Asks again each second, a minute at most.
  std::string EvaluateWhenIdle(const std::string& script) {
    // Shared with the callbacks, because the answer to an earlier attempt can still arrive after
    // this function has returned.
    auto answer = std::make_shared<std::optional<std::string>>();
    for (int attempt = 0; attempt < 60 && !answer->has_value(); ++attempt) {
      EvaluateJavaScript(script.c_str(), [answer](const char* text) {
        // The first answer wins; those to repeated attempts are ignored.
        if (!answer->has_value()) *answer = text ? text : "(not a text)";
      });
      RunUntil([&] { return answer->has_value(); }, 1000);
    }
    EXPECT_TRUE(answer->has_value()) << script;
    return answer->value_or("(not a text)");
  }

  int loads = 0;
  std::vector<json> messages;
  std::vector<std::string> navigations;
  // Equals no MIME type, so every download is declined until a test sets a real one.
  std::string downloadableType = "-";
  std::vector<std::string> downloaded;
  std::vector<std::string> failedDownloads;
  size_t bytesSeen = 0;
};

// Whether this process has made a web view: WebKit's website data can be cleared only then.
bool g_madeWebView = false;

// A window holding one web view through the editor's helper view.
struct TestWindow {
  // Builds the window from the outside in and shows it once the web view is attached. The helper
  // refers to the given web view, so tests declare that one first and the window is destroyed
  // before it; a test that drops the web view earlier closes it first.
  explicit TestWindow(TestWebView& web, int width = 640, int height = 480) {
    g_madeWebView = true;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    content = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), content);
    helper = CreateWebViewHelper(web, width, height);
    helper->AttachTo(content);
    gtk_widget_show_all(window);
  }
  ~TestWindow() {
    // Released while the container it was attached to still exists. Left to the member
    // destructors, it would go only after gtk_widget_destroy had taken down the window and its
    // children.
    helper.reset();
    gtk_widget_destroy(window);
  }
  GtkWidget* window;
  GtkWidget* content;
  std::unique_ptr<IWebViewHelper> helper;
};

// The folder of the bundled pages; a page loaded by its bare name with kBundleId is expected to
// come from here.
std::string BundleWebFolder() {
  UtilString resources;
  BundleResourcePath(resources, kBundleId);
  return std::string(resources.Get()) + "/web";
}

// Prepares the environment, GTK and the web view factory once for the whole suite. Each test then
// makes its own views and windows, but they share one web context and one home folder.
class WebViewHostDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A session bus that D-Bus starts on the X display from here lives as long as the display
    // and keeps this process's environment: its services would write below the home long after
    // it is removed. It starts first, with the caller's home.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
      g_object_unref(bus);
    // WebKit and Mesa write below these.
    sHome = new TempFolder;
    // Set before GTK starts and before the first web view: GLib looks up the XDG folders once and
    // keeps them, and child processes take over the environment as it is when they start.
    setenv("HOME", sHome->path().string().c_str(), 1);
    setenv("XDG_DATA_HOME", sHome->MakeFolder(".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", sHome->MakeFolder(".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", sHome->MakeFolder(".cache").c_str(), 1);
    setenv("TMPDIR", sHome->MakeFolder("tmp").c_str(), 1);
    // Xvfb has no GPU: with compositing on, an X capture of the window shows no page.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    // Works only before GTK is initialised. GTK then leaves the process's locale alone, whatever
    // the caller's environment says.
    gtk_disable_setlocale();
    // Reports a missing display instead of ending the process as gtk_init would, so SetUp can fail
    // each test with a hint.
    sHasDisplay = gtk_init_check(nullptr, nullptr);
    if (sHasDisplay) gtk::InstallWebKitWebViews();
  }

  // The home is held by pointer for the whole suite: only this removes it. WebKit's network
  // process writes an origin record below it after a view closes, and would make the folder
  // anew once removed; clearing the website data returns only after such writes.
  static void TearDownTestSuite() {
    if (g_madeWebView) {
      bool cleared = false;
      // A time span of 0 clears data of any age. The callback is a C function pointer and cannot
      // capture, so the flag's address travels as its user data.
      webkit_website_data_manager_clear(
          webkit_web_context_get_website_data_manager(gtk::FrameworkWebContext()),
          WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
          [](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; },
          &cleared);
      RunUntil([&] { return cleared; });
    }
    delete sHome;
    sHome = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(sHasDisplay) << "no X display: run under xvfb-run"; }

  // Waits for both the finished load and the page's own message, whichever comes first. A failed
  // assertion leaves only this function, so the calling test carries on after it.
  static void WaitForPage(TestWebView& web) {
    ASSERT_TRUE(RunUntil([&] { return web.loads > 0 && web.HasMessage("hello"); }))
        << "the page did not load";
  }

  static inline TempFolder* sHome = nullptr;
  static inline bool sHasDisplay = false;
};

// The process-wide listener hears each finished load after the owner's own event, whatever
// the owner does with it.
TEST_F(WebViewHostDisplay, LoadListenerHearsEachFinishedLoadAfterTheOwner) {
  TestWebView web;
  TestWindow window(web);
  std::vector<std::pair<IWebView*, int>> heard;
  // Notes the owner's load count at the moment of the call: 1 means that OnWebContentLoaded had
  // already run, 0 would mean that the listener came first.
  SetWebContentLoadedListener([&](IWebView& view) { heard.emplace_back(&view, web.loads); });
  web.LoadFile("index.html", kBundleId);
  WaitForPage(web);
  // WaitForPage knows nothing of the listener, so its call is awaited separately.
  ASSERT_TRUE(RunUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, &web);
  EXPECT_EQ(heard[0].second, 1);
  // Removed before the locals it refers to go away. The reload below also shows that a removed
  // listener hears nothing more.
  SetWebContentLoadedListener(nullptr);
  web.ReloadPageContent();
  ASSERT_TRUE(RunUntil([&] { return web.loads == 2; }));
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(WebViewHostDisplay, PageMessagesScriptsFetchNavigationAndWindowPictureWork) {
  TestWebView web;
  TestWindow window(web);
  TempFolder files;
  // The space and the non-ASCII letter make the fetch work only if the path is encoded in the URL
  // and decoded again when the file is looked up.
  const std::string image = files.path().string() + "/My Pictures \xC3\xA4/back 1.png";
  files.MakeFolder("My Pictures \xC3\xA4");
  {
    // A real PNG, 4 by 4 pixels, to be fetched from outside the web folder.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    ASSERT_EQ(cairo_surface_write_to_png(surface, image.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
  }
  const std::string text = files.Write("notes.txt", "private notes");

  web.LoadFile("index.html", kBundleId);
  // Sent while the page loads: dropped.
  web.EvaluateJavaScript("PluginSendMsg({msg: 'early'});");
  WaitForPage(web);

  const json& hello = *web.Message("hello");
  EXPECT_EQ(hello["text"],
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x80\x93 \xC3\xB1 \xF0\x9F\x8E\xB8 \"quoted\" \\ back");
  EXPECT_EQ(hello["heading"],
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x80\x93 test page");
  EXPECT_EQ(hello["background"], "rgb(31, 111, 139)") << "style.css did not arrive";
  EXPECT_EQ(hello["viewportMetas"], 1);

  EXPECT_EQ(web.Evaluate("location.href"),
            PageUrlForPath("stompforge", BundleWebFolder() + "/index.html"));
  // The script's value and the message it sends travel separately, so the message is awaited after
  // the value is back.
  EXPECT_EQ(web.Evaluate("PluginSendMsg({msg: 'answer', value: 6 * 7}); 'ran'"), "ran");
  ASSERT_TRUE(RunUntil([&] { return web.HasMessage("answer"); }));
  EXPECT_EQ((*web.Message("answer"))["value"], 42);
  EXPECT_FALSE(web.HasMessage("early"));

  UtilString root;
  web.GetWebRoot(root);
  EXPECT_EQ(std::string(root.Get()), BundleWebFolder());

  // The query must not count as part of the file's name.
  const std::string imageUrl = "stompforge://" + PercentEncodePath(image) + "?v=18C2F3A9B10";
  const std::string textUrl = "stompforge://" + PercentEncodePath(text) + "?v=1";
  // A rejected fetch is turned into a text, so Promise.all still completes and a failed check
  // shows the reason instead of running into the time limit.
  web.EvaluateJavaScript(
      ("function statusOf(u) { return fetch(u).then(r => r.status, e => 'rejected: ' + e); }"
       "Promise.all([statusOf('" +
       imageUrl + "'), statusOf('" + textUrl +
       "')])"
       ".then(s => PluginSendMsg({msg: 'fetched', image: s[0], text: s[1]}));")
          .c_str());
  ASSERT_TRUE(RunUntil([&] { return web.HasMessage("fetched"); }));
  EXPECT_EQ((*web.Message("fetched"))["image"], 200);
  // The file exists and lies outside the web folder like the picture, yet it is answered as not
  // found.
  EXPECT_EQ((*web.Message("fetched"))["text"], 404);

  const std::string forbidden = "stompforge:" + BundleWebFolder() + "/forbidden.html";
  web.EvaluateJavaScript(("location.href = '" + forbidden + "';").c_str());
  // Waits until the view has asked about the URL; the test's answer to it is no.
  ASSERT_TRUE(
      RunUntil([&] { return !web.navigations.empty() && web.navigations.back() == forbidden; }));
  // Leaves time for a wrongly permitted navigation to show itself; the address and the load count
  // must then be unchanged.
  RunFor(300);
  EXPECT_EQ(web.Evaluate("location.href"),
            PageUrlForPath("stompforge", BundleWebFolder() + "/index.html"));
  EXPECT_EQ(web.loads, 1);

  // The window as the user sees it, saved and read back.
  RunFor(500);
  GdkWindow* gdkWindow = gtk_widget_get_window(window.window);
  // The size matches TestWindow's default width and height.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdkWindow, 0, 0, 640, 480);
  ASSERT_NE(shot, nullptr);
  const std::string png = files.path().string() + "/window.png";
  ASSERT_TRUE(gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
  GdkPixbuf* saved = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  ASSERT_NE(saved, nullptr);
  std::set<uint32_t> colours;
  bool hasBackground = false;
  const int channels = gdk_pixbuf_get_n_channels(saved);
  const int stride = gdk_pixbuf_get_rowstride(saved);
  const guchar* pixels = gdk_pixbuf_get_pixels(saved);
  // Every fourth pixel in both directions is enough to find the background. Rows are stepped by
  // the stride because they can be padded, and pixels by the channel count because there may be an
  // alpha byte.
  for (int y = 0; y < gdk_pixbuf_get_height(saved); y += 4) {
    for (int x = 0; x < gdk_pixbuf_get_width(saved); x += 4) {
      const guchar* p = pixels + y * stride + x * channels;
      // Packs the colour into one number for the set: 31, 111, 139 becomes 0x1F6F8B. That is the
      // background the page reported above.
      colours.insert(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
      hasBackground = hasBackground || (p[0] == 31 && p[1] == 111 && p[2] == 139);
    }
  }
  g_object_unref(saved);
  EXPECT_GT(colours.size(), 3u) << "the saved window is blank";
  EXPECT_TRUE(hasBackground) << "the page's background is not in the saved window";
}

TEST_F(WebViewHostDisplay, KeysReachTheProgramOnlyWhereThePageDoesNotNeedThem) {
  TestWebView web;
  TestWindow window(web);
  web.LoadFile("index.html", kBundleId);
  WaitForPage(web);

  // Each case focuses an element, sends a synthetic key and reports whether the forwarding
  // script claimed it (it suppresses the default of every key it forwards but chords, which
  // stay unused so that the window's menus get them).
  const std::string report = web.Evaluate(R"JS(
    function press(id, key, keyCode, extra) {
      var el = id ? document.getElementById(id) : null;
      if (el) el.focus(); else if (document.activeElement) document.activeElement.blur();
      var init = Object.assign({key: key, keyCode: keyCode, bubbles: true, cancelable: true}, extra || {});
      var down = new KeyboardEvent('keydown', init);
      (el || document.body).dispatchEvent(down);
      var up = new KeyboardEvent('keyup', init);
      (el || document.body).dispatchEvent(up);
      return (down.defaultPrevented ? 'D' : '-') + (up.defaultPrevented ? 'U' : '-');
    }
    JSON.stringify({
      bodyLetter: press(null, 'a', 65),
      bodySpace: press(null, ' ', 32),
      bodyTab: press(null, 'Tab', 9),
      bodyShiftTab: press(null, 'Tab', 9, {shiftKey: true}),
      bodyShiftTabAsWebKitGtkNamesIt: press(null, 'Unidentified', 9, {shiftKey: true}),
      bodyEnter: press(null, 'Enter', 13),
      bodyCopy: press(null, 'c', 67, {ctrlKey: true}),
      bodyReload: press(null, 'r', 82, {ctrlKey: true}),
      textLetter: press('text', 'a', 65),
      textArrow: press('text', 'ArrowLeft', 37),
      emailLetter: press('email', 'a', 65),
      typelessLetter: press('typeless', 'a', 65),
      areaEnter: press('area', 'Enter', 13),
      editableLetter: press('editable', 'a', 65),
      buttonEnter: press('button', 'Enter', 13),
      buttonEscape: press('button', 'Escape', 27),
      buttonLetter: press('button', 'b', 66),
      linkEnter: press('link', 'Enter', 13),
      selectDown: press('select', 'ArrowDown', 40),
      rangeLeft: press('range', 'ArrowLeft', 37),
      rangeHome: press('range', 'Home', 36),
      checkPageDown: press('check', 'PageDown', 34),
      focusableEnd: press('focusable', 'End', 35),
      focusableLetter: press('focusable', 'x', 88)
    });
  )JS");
  // Text that does not parse gives a discarded value, which fails the comparison below without
  // throwing.
  const json got = json::parse(report, nullptr, false);
  // Enter is claimed on the bare page but left to a button, link or text area, which act on it
  // themselves; a letter is claimed even on a button. Four cases read "DU". The fifth forwarded
  // key counted below is a chord, which is passed on without being claimed.
  const json expected = {
      {"bodyLetter", "DU"},
      {"bodySpace", "--"},
      {"bodyTab", "--"},
      {"bodyShiftTab", "--"},
      {"bodyShiftTabAsWebKitGtkNamesIt", "--"},
      {"bodyEnter", "DU"},
      {"bodyCopy", "--"},
      {"bodyReload", "--"},
      {"textLetter", "--"},
      {"textArrow", "--"},
      {"emailLetter", "--"},
      {"typelessLetter", "--"},
      {"areaEnter", "--"},
      {"editableLetter", "--"},
      {"buttonEnter", "--"},
      {"buttonEscape", "--"},
      {"buttonLetter", "DU"},
      {"linkEnter", "--"},
      {"selectDown", "--"},
      {"rangeLeft", "--"},
      {"rangeHome", "--"},
      {"checkPageDown", "--"},
      {"focusableEnd", "--"},
      {"focusableLetter", "DU"},
  };
  EXPECT_EQ(got, expected);

  // Five keys were forwarded, each down and up.
  ASSERT_TRUE(RunUntil([&] {
    int count = 0;
    for (const json& m : web.messages) count += m.is_object() && m.value("msg", "") == "SKPFUI";
    return count == 10;
  }));
  // The cases run in the order they are written, so the first forwarded key is the press of 'a' on
  // the body.
  const json& first = *web.Message("SKPFUI");
  EXPECT_EQ(first["keyCode"], 65);
  EXPECT_EQ(first["utf8"], "a");
  EXPECT_EQ(first["isUp"], false);
  EXPECT_EQ(first["S"], false);
}

TEST_F(WebViewHostDisplay, ClosingDropsLateCallbacksAndReopeningReusesTheContext) {
  WebKitWebContext* context = gtk::FrameworkWebContext();
  // Held jointly with the callback, so that even a call after the view is gone would write to
  // living memory.
  auto completed = std::make_shared<bool>(false);
  {
    auto web = std::make_unique<TestWebView>();
    // Declared before the window, so the page's folder is removed only after the window is
    // destroyed.
    TempFolder pages;
    // The page pulls in its script by a relative name with a space, and only that script sends
    // "hello". WaitForPage therefore succeeds only if both the page's and the script's encoded
    // paths are resolved.
    const std::string page =
        pages.Write("Pedal Pages \xC3\xA4/index.html",
                    "<!DOCTYPE html><meta charset='utf-8'><script src='s p.js'></script>");
    pages.Write("Pedal Pages \xC3\xA4/s p.js",
                "window.addEventListener('load', () => PluginSendMsg({msg: 'hello'}));");
    TestWindow window(*web);
    web->LoadFile(page.c_str(), "");
    WaitForPage(*web);
    EXPECT_EQ(web->Evaluate("location.href"), PageUrlForPath("stompforge", page));

    // Busy for a while in the page, so the answer comes after the view and its owner are gone.
    web->EvaluateJavaScript("var t = Date.now(); while (Date.now() - t < 400) {} 'late'",
                            [completed](const char*) { *completed = true; });
    // Closes the view while its answer is still outstanding and then destroys the owner; the
    // window itself goes at the end of the block.
    web->CloseWebView();
    web.reset();
  }
  // Well beyond the 400 ms the page stays busy, so a callback that was not dropped would have run
  // by now.
  RunFor(1000);
  EXPECT_FALSE(*completed);

  // Closing the only view must not replace the shared context, and a new view must still load with
  // it.
  EXPECT_EQ(gtk::FrameworkWebContext(), context);
  TestWebView again;
  TestWindow window(again);
  again.LoadFile("index.html", kBundleId);
  WaitForPage(again);
}

// Answers every request on 127.0.0.1 with one fixed reply until destroyed.
class LoopbackServer {
 public:
  // Binds to port 0, which lets the system choose a free port, and asks for the chosen one
  // afterwards. The thread starts last, when the socket is listening. If the setup fails, no
  // thread runs and Port() stays 0.
  explicit LoopbackServer(std::string reply) : mReply(std::move(reply)) {
    mSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(mSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(mSocket, 4) != 0 ||
        getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback socket";
      return;
    }
    mPort = ntohs(address.sin_port);
    mThread = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    // The flag comes first, then the join, then the close: the thread must be done with the socket
    // before its descriptor is released and can be reused.
    mIsStopping = true;
    if (mThread.joinable()) mThread.join();
    close(mSocket);
  }
  int Port() const { return mPort; }

 private:
  void Serve() {
    while (!mIsStopping) {
      pollfd waiting{mSocket, POLLIN, 0};
      // Wakes at least every 50 ms while idle, so the destructor does not wait for another
      // connection.
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int client = accept4(mSocket, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      // Reads up to the blank line that ends the request headers. Closing a connection with unread
      // input can reset it and lose the reply on the way.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      // MSG_NOSIGNAL turns a client that has already left into an error here instead of a SIGPIPE
      // that ends the process.
      if (send(client, mReply.data(), mReply.size(), MSG_NOSIGNAL) < 0) ADD_FAILURE() << "send";
      close(client);
    }
  }

  std::string mReply;
  int mSocket = -1;
  int mPort = 0;
  // Written by the destroying thread and read by the serving one.
  std::atomic<bool> mIsStopping{false};
  std::thread mThread;
};

void RecordOpenedUrl(GtkWidget*, const char* uri);
// A global, because RecordOpenedUrl is a plain function with no argument that could carry a place
// to store the result.
std::vector<std::string> gOpenedUrls;
void RecordOpenedUrl(GtkWidget*, const char* uri) {
  gOpenedUrls.push_back(uri);
}

TEST_F(WebViewHostDisplay, DownloadsLandInAPrivateFolderAndNewWindowsOpenElsewhere) {
  const gtk::ExternalUrlOpener previous = gtk::SetExternalUrlOpener(RecordOpenedUrl);
  TestWebView web;
  // The same type as in the server's reply, so the view's question about downloading it is
  // answered with yes.
  web.downloadableType = "application/octet-stream";
  const std::string capture = "capture weights\n";
  // Declared before the window, so the server outlives the view that talks to it.
  LoopbackServer server(
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
      std::to_string(capture.size()) + "\r\nConnection: close\r\n\r\n" + capture);
  TestWindow window(web);
  web.LoadFile("index.html", kBundleId);
  WaitForPage(web);

  web.EvaluateJavaScript("window.open('https://example.invalid/manual', '_blank');");
  ASSERT_TRUE(RunUntil([&] { return !gOpenedUrls.empty(); }));
  EXPECT_EQ(gOpenedUrls, std::vector<std::string>{"https://example.invalid/manual"});

  // The %20 in the URL must come out as a space in the saved file's name.
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server.Port()) + "/captures/Fuzz%20Face.nam";
  web.EvaluateJavaScript(("location.href = '" + url + "';").c_str());
  // Ends on either outcome, so a failed download is reported at once, with its URL.
  ASSERT_TRUE(RunUntil([&] { return !web.downloaded.empty() || !web.failedDownloads.empty(); }));
  ASSERT_EQ(web.downloaded.size(), 1u)
      << (web.failedDownloads.empty() ? "" : web.failedDownloads[0]);
  const std::string& path = web.downloaded[0];
  // TMPDIR was set for the suite, so the download must land below the temporary home.
  EXPECT_TRUE(path.starts_with(std::string(getenv("TMPDIR")) + "/stompforge-downloads-")) << path;
  EXPECT_TRUE(path.ends_with("/Fuzz Face.nam")) << path;
  std::ifstream file(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), capture);
  EXPECT_EQ(web.bytesSeen, capture.size());
  // A navigation that becomes a download must leave the page where it was.
  EXPECT_EQ(web.EvaluateWhenIdle("location.pathname.endsWith('/index.html') ? 'stayed' : 'moved'"),
            "stayed");
  gtk::SetExternalUrlOpener(previous);
}

TEST_F(WebViewHostDisplay, PageMessagesWaitWhileAModalChooserIsOpenAndThenArriveInOrder) {
  {
    TestWebView web;
    TestWindow window(web);
    web.LoadFile("index.html", kBundleId);
    WaitForPage(web);
    {
      ModalChooserMark mark;
      // Script results still come back while the mark exists; only the page's messages are held.
      EXPECT_EQ(web.Evaluate("PluginSendMsg({msg: 'first'}); PluginSendMsg({msg: 'second'}); "
                             "'ran'"),
                "ran");
      RunFor(300);
      EXPECT_FALSE(web.HasMessage("first"));
    }
    // The mark ended with the block above. The messages are checked straight after this call,
    // without running the main loop in between.
    RunHeldWork();
    ASSERT_TRUE(web.HasMessage("first"));
    ASSERT_TRUE(web.HasMessage("second"));
    // Both pointers lead into the same vector, so the lower address is the message that arrived
    // first.
    EXPECT_LT(web.Message("first"), web.Message("second"));

    // Held for a web view that is gone by then: dropped.
    ModalChooserMark mark;
    web.EvaluateJavaScript("PluginSendMsg({msg: 'late'});");
    RunFor(300);
  }
  // The mark, the window and the web view are gone by now, in that order, and the held message has
  // no receiver left.
  RunHeldWork();
}

TEST_F(WebViewHostDisplay, PageFunctionCallsPassTheirNumbersAndSkipAFunctionThePageLacks) {
  TestWebView web;
  TestWindow window(web);
  web.LoadFile("index.html", kBundleId);
  WaitForPage(web);
  // Stores each call's arguments as one joined text, creating the list on first use.
  EXPECT_EQ(web.Evaluate("window.__Seen = (...a) => { (window.got ||= []).push(a.join()); }; "
                         "'defined'"),
            "defined");
  // Started before the calls, so the empty log also shows that the missing function was passed
  // over without a complaint.
  testing::internal::CaptureStderr();
  // The middle number is below the range of a 32-bit int, so it arrives intact only if it is
  // carried in a wider type.
  web.CallPageFunction("__Seen", {7, -4000000000, 0});
  web.CallPageFunction("__Missing", {1});
  web.CallPageFunction("__Seen", {});
  // The calls reach the page asynchronously, so the list is read again until it is complete. The
  // call without numbers adds an empty text, which is why the expected result ends in '|'.
  const bool arrived = RunUntil(
      [&] { return web.Evaluate("String((window.got || []).join('|'))") == "7,-4000000000,0|"; });
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(arrived) << web.Evaluate("String(window.got)");
  EXPECT_EQ(log, "");
}

TEST_F(WebViewHostDisplay, ContextMenuLosesEveryListedItemIncludingNeighbours) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  // Back and Forward stand side by side, as do Copy and Paste, so removing one item must not make
  // the filter skip the next.
  for (WebKitContextMenuAction action :
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  }
  // True means that something is left to show; the menu holding only Copy gives false below.
  EXPECT_TRUE(gtk::FilterContextMenu(menu));
  std::vector<WebKitContextMenuAction> left;
  // The list belongs to the menu, so it is walked but not freed, and is read before the menu is
  // released.
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    left.push_back(
        webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(node->data)));
  }
  EXPECT_EQ(left, (std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
                                                        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));
  g_object_unref(menu);

  WebKitContextMenu* onlyCopy = webkit_context_menu_new();
  webkit_context_menu_append(
      onlyCopy, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_COPY));
  EXPECT_FALSE(gtk::FilterContextMenu(onlyCopy));
  g_object_unref(onlyCopy);
}

}  // namespace
}  // namespace plugin

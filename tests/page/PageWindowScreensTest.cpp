// Every screen and dialog of the page as the real WebKitGTK view draws it (run under
// xvfb-run), reached the way a user reaches it: through the page's own buttons, with the
// engine's real bridge and TONE3000 client against the fake service. Each picture is taken
// from the web view, saved under the build tree and checked: the screen is the one shown, and
// the picture has the window's size and more than one flat colour.
#include <arpa/inet.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/Stompforge.h"
#include "services/NetworkSettings.h"
#include "services/SignInListener.h"
#include "services/SignInPanel.h"
#include "services/Tone3000TokenStore.h"
#include "tests/page/PageWindow.h"
#include "tests/services/FakeTone3000.h"
#include "tests/support/FixturePedal.h"
#include "web/WebBridgeServices.h"

namespace {

using nlohmann::json;
using pagewindow::PageWindow;
using testsupport::RunUntil;

// --- the sign-in browser: a plain HTTP client on loopback sockets

std::string Exchange(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return "";
  }
  std::string reply;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) >= 0) {
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, got);
  }
  close(fd);
  return reply;
}

std::string Get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Stands in for the embedded browser panel the sign-in opens: it shows until the test lets
// it do what the user's browser does, which asks the fake for the authorization page and
// follows its redirect to the program's listener.
class SignInBrowser {
 public:
  SignInPanel Panel() {
    return {[this](const std::string& url, const std::string&, const std::atomic<bool>*) {
              const std::lock_guard<std::mutex> lock(mutex_);
              url_ = url;
              showing_ = true;
              return true;
            },
            [this](const std::atomic<bool>*) { return showing_.load(); },
            [this] { showing_ = false; }};
  }
  bool IsShowing() const { return showing_; }
  // The redirect's answer from the listener; "" when something on the way failed.
  std::string Visit(int fakePlainPort) {
    std::string url;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      url = url_;
    }
    const std::string redirect = QueryValue("GET " + url, "redirect_uri");
    const int callbackPort = std::atoi(redirect.substr(redirect.rfind(':') + 1).c_str());
    const std::string page = Exchange(fakePlainPort, Get(url.substr(url.find("/api/"))));
    const size_t at = page.find("Location: ");
    if (at == std::string::npos || callbackPort <= 0) return "";
    const std::string location = page.substr(at + 10, page.find("\r\n", at) - at - 10);
    return Exchange(callbackPort, Get(location.substr(location.find('/', 7))));
  }

 private:
  std::mutex mutex_;
  std::string url_;
  std::atomic<bool> showing_{false};
};

// The program's own services, but for what lies outside the page's window: the sign-in
// browser above and the standalone program's audio host.
class ScreenServices : public WebBridgeServices {
 public:
  SignInBrowser browser;
  plugin::PluginAPPHost::AudioSettingsState audio;

  void Tone3000Login(Stompforge& engine, Tone3000Callback callback) override {
    engine.tone3000Service.Authorize(false, std::move(callback), browser.Panel());
  }
  bool HasAudioHost(Stompforge&) override { return true; }
  plugin::PluginAPPHost::AudioSettingsState GetAudioSettingsState(Stompforge&) override {
    return audio;
  }
};

void DescribeAudioHost(plugin::PluginAPPHost::AudioSettingsState& state) {
  state.available = true;
  state.driver = "PulseAudio";
  state.requiredInputChannels = 1;
  state.requiredOutputChannels = 2;
  state.bufferSizes = {64, 128, 256, 512};
  state.inputs = {{"Studio Card", 4, {44100, 48000}, "Studio Card"}, {"Headset", 1, {48000}, "Headset"}};
  state.outputs = {{"Studio Card", 2, {44100, 48000}, "Studio Card"}};
  state.settings.audioInputDevice = "Studio Card";
  state.settings.audioOutputDevice = "Studio Card";
  state.settings.sampleRate = 48000;
  state.settings.bufferSize = 128;
  state.settings.firstInputChannel = 1;
  state.settings.lastInputChannel = 1;
  state.settings.firstOutputChannel = 1;
  state.settings.lastOutputChannel = 2;
}

json Answer(const json& body) {
  return json::array({{{"status", 200}, {"json", body}}});
}

json Tone(const std::string& id, const std::string& title) {
  return {{"id", id},
          {"title", title},
          {"user", {{"username", "maker"}}},
          {"gear", "pedal"},
          {"a2_models_count", 2},
          {"downloads_count", 42},
          {"license", "CC-BY"},
          {"description", "A warm drive with two gain settings."}};
}

// Two captures; the second one's first fetch answers only after a long wait, so that a
// download stays in progress until it is cancelled.
void RouteCatalogue(FakeTone3000& fake) {
  fake.Route("/api/v1/tones/search",
             Answer({{"data", {Tone("t1", "Warm Drive"), Tone("t2", "Glass Fuzz")}},
                     {"page", 1},
                     {"total_pages", 3},
                     {"total", 52}}));
  fake.Route("/api/v1/tones/t1", Answer(Tone("t1", "Warm Drive")));
  json models = json::array();
  for (const char* name : {"Low", "High"})
    models.push_back({{"id", name},
                      {"name", name},
                      {"architecture_version", "2"},
                      {"model_url", fake.Base() + "/files/" + name}});
  fake.Route("/api/v1/models", Answer({{"data", models}}));
  fake.Route("/files/Low", json::array({{{"status", 200}, {"body", "low capture"}}}));
  fake.Route("/files/High", json::array({{{"status", 200}, {"body", "high"}, {"delayMs", 20000}},
                                         {{"status", 200}, {"body", "high capture"}}}));
}

std::string Quoted(const std::string& text) {
  return json(text).dump();
}

// A screen of the nav: shown, its tab current (an edit's is the library's), and its heading on
// screen.
std::string ScreenShown(const std::string& id, const std::string& tab = "") {
  return "document.body.dataset.screen === '" + id + "' && !document.querySelector('#screen-" + id +
         "').hidden && document.querySelector('#tab-" + (tab.empty() ? id : tab) +
         "').getAttribute('aria-current') === 'page' && document.querySelector('#heading-" + id +
         "').getClientRects().length > 0";
}

std::string DialogShown(const std::string& id) {
  return "document.querySelector('#" + id + "').open && document.querySelector('#" + id +
         "-title').getClientRects().length > 0";
}

std::string Click(const std::string& selector) {
  return "document.querySelector(" + Quoted(selector) + ").click(); 'clicked'";
}

// A button found by its visible text, as a user finds it.
std::string ClickText(const std::string& text) {
  return "[...document.querySelectorAll('button')].find(b => b.textContent === " + Quoted(text) +
         " && b.getClientRects().length).click(); 'clicked'";
}

GtkWidget* FindWebView(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child && !found; child = child->next)
    found = FindWebView(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

// The view's visible part as the web view draws it; null when it gave none in time.
cairo_surface_t* Snapshot(WebKitWebView* view) {
  struct Pending {
    cairo_surface_t* surface = nullptr;
    bool done = false;
    bool abandoned = false;
  };
  auto* pending = new Pending;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        p->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        g_clear_error(&error);
        p->done = true;
        if (p->abandoned) {
          if (p->surface) cairo_surface_destroy(p->surface);
          delete p;
        }
      },
      pending);
  if (!RunUntil([&] { return pending->done; }, 30000)) {
    pending->abandoned = true;
    return nullptr;
  }
  cairo_surface_t* surface = pending->surface;
  delete pending;
  return surface;
}

// The share of pixels that differ from the first one.
double ShareUnlikeFirstPixel(GdkPixbuf* picture) {
  const int width = gdk_pixbuf_get_width(picture);
  const int height = gdk_pixbuf_get_height(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const guchar* pixels = gdk_pixbuf_get_pixels(picture);
  long unlike = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const guchar* p = pixels + y * stride + x * channels;
      if (p[0] != pixels[0] || p[1] != pixels[1] || p[2] != pixels[2]) unlike++;
    }
  return static_cast<double>(unlike) / (static_cast<double>(width) * height);
}

class PageWindowScreens : public PageWindow {
 protected:
  void SetUp() override {
    PageWindow::SetUp();
    if (HasFatalFailure()) return;
    NetworkSettings settings = fake.Settings();
    settings.callbackPort = 0;
    SetNetworkSettings(settings);
    Tone3000TokenStore::Clear();
    DescribeAudioHost(services.audio);
  }

  void TearDown() override {
    if (engine) engine->CloseWindow();
    if (window) gtk_widget_destroy(window);
    engine.reset();
  }

  // Waits until `shown` holds and the page has drawn two frames with its pictures loaded,
  // then saves the web view's picture as <name>.png and checks the file.
  void Capture(const std::string& name, const std::string& shown) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WaitFor(*engine, shown)) << "not shown: " << shown;
    Evaluate(*engine,
             "window.__framed = false; requestAnimationFrame(() => requestAnimationFrame(() => "
             "{ window.__framed = true; })); 'waiting'");
    ASSERT_TRUE(WaitFor(*engine,
                        "window.__framed && [...document.images].every(i => i.complete) && "
                        "document.fonts.status === 'loaded'"));
    GtkWidget* view = FindWebView(content);
    ASSERT_NE(view, nullptr);
    cairo_surface_t* surface = Snapshot(WEBKIT_WEB_VIEW(view));
    ASSERT_NE(surface, nullptr) << "the web view gave no picture";
    const std::filesystem::path file = shots / (name + ".png");
    const cairo_status_t written = cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
    ASSERT_EQ(written, CAIRO_STATUS_SUCCESS);

    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(file.c_str(), &error);
    ASSERT_NE(picture, nullptr) << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(picture), gtk_widget_get_allocated_width(view));
    EXPECT_EQ(gdk_pixbuf_get_height(picture), gtk_widget_get_allocated_height(view));
    EXPECT_EQ(gdk_pixbuf_get_width(picture), kWidth);
    EXPECT_EQ(gdk_pixbuf_get_height(picture), kHeight);
    EXPECT_GT(ShareUnlikeFirstPixel(picture), 0.01) << "a flat picture";
    g_object_unref(picture);
  }

  void Run(const std::string& script) { EXPECT_EQ(Evaluate(*engine, script), "clicked") << script; }

  FakeTone3000 fake;
  ScreenServices services;
  std::unique_ptr<Stompforge> engine;
  GtkWidget* window = nullptr;
  GtkWidget* content = nullptr;
  const std::filesystem::path shots = STOMPFORGE_PAGE_WINDOW_SHOTS;
};

TEST_F(PageWindowScreens, EveryScreenAndDialogDrawsInTheRealView) {
  ASSERT_TRUE(testsupport::WriteFixturePedal(sHome->path() / ".local/share/Stompforge/Pedals"));
  std::filesystem::create_directories(shots);
  engine = std::make_unique<Stompforge>(plugin::InstanceInfo{});
  engine->webServices = &services;
  window = OpenPageWindow(*engine);
  content = gtk_bin_get_child(GTK_BIN(window));

  ASSERT_TRUE(WaitFor(*engine, "document.documentElement.dataset.firstState === 'drawn'"));
  Capture("player", ScreenShown("player") +
                        " && document.querySelector('#stage-holder img.layer').naturalWidth === 300"
                        " && document.querySelector('#pedal-select').selectedOptions[0].text === "
                        "'Test Pedal'");

  // The program's menu opens the audio settings.
  EXPECT_TRUE(engine->OnHostRequestingPreferences());
  Capture("audio-settings",
          DialogShown("audio-dialog") +
              " && document.querySelector('#audio-input').value === "
              "'Studio Card' && !document.querySelector('#audio-apply').disabled");
  Run(Click("#audio-close"));
  ASSERT_TRUE(WaitFor(*engine, "!document.querySelector('#audio-dialog').open"));

  Run(Click("#tab-library"));
  Capture("library", ScreenShown("library") +
                         " && document.querySelectorAll('.pedal-card').length === 1"
                         " && document.querySelector('.pedal-card h2').textContent === 'Test "
                         "Pedal'");
  Run(Click("button[aria-label='Delete Test Pedal']"));
  Capture("library-delete-confirmation",
          DialogShown("delete-dialog") +
              " && document.querySelector('#delete-name').textContent === 'Test Pedal'");
  Run(ClickText("Keep"));
  ASSERT_TRUE(WaitFor(*engine, "!document.querySelector('#delete-dialog').open"));
  EXPECT_TRUE(std::filesystem::exists(sHome->path() / ".local/share/Stompforge/Pedals/Test Pedal"));

  Run(Click("#tab-setup"));
  Capture("quick-setup-empty", ScreenShown("setup") +
                                   " && document.querySelector('#heading-setup').textContent === "
                                   "'New pedal' && document.querySelector('#choose-nam-folder')");

  Run(Click("#tab-settings"));
  Capture("settings", ScreenShown("settings") +
                          " && document.querySelector('#background-name').textContent === "
                          "'Default Background' && !document.querySelector('#background-preview')"
                          ".childElementCount");
  // An accent colour, then the notices the user allows and asks for.
  fake.Route("/notices.json", Answer({{"version", "9.9.0"},
                                      {"url", "https://example.invalid/download"},
                                      {"notes", "Pedals load faster."},
                                      {"news",
                                       {{{"id", "n1"},
                                         {"kicker", "News"},
                                         {"title", "Three new pedals"},
                                         {"body", "Made from the community's captures."},
                                         {"url", "https://example.invalid/news"},
                                         {"label", "Read more"}}}}}));
  Run(Click(".swatch[data-colour='#3D8BD9']"));
  Run(Click("#notice-consent"));
  ASSERT_TRUE(WaitFor(*engine,
                      "document.querySelector('.swatch[data-colour=\"#3D8BD9\"]')"
                      ".getAttribute('aria-pressed') === 'true' && document.querySelector("
                      "'#notice-consent').checked"));
  Run(Click("#fetch-notices"));
  Capture("settings-notices",
          ScreenShown("settings") +
              " && document.querySelector('#notices .notice.update h3').textContent === 'Version "
              "9.9.0 is available' && document.querySelector('#notices .notice-list h3')"
              ".textContent === 'Three new pedals' && getComputedStyle(document.documentElement)"
              ".getPropertyValue('--accent').trim().toUpperCase() === '#3D8BD9'");

  // TONE3000: the sign-in waits for the browser, which then completes it.
  Run(Click("#tab-tone3000"));
  Capture("tone3000", ScreenShown("tone3000") +
                          " && document.querySelector('#tone-status').textContent === 'Not logged "
                          "in' && !document.querySelector('#tone-login').hidden");
  Run(Click("#tone-login"));
  ASSERT_TRUE(RunUntil([&] { return services.browser.IsShowing(); }));
  Capture("tone3000-signin-wait", DialogShown("signin-dialog"));
  std::string callbackAnswer;
  std::atomic<bool> visited{false};
  std::thread visit([&] {
    callbackAnswer = services.browser.Visit(fake.PlainPort());
    visited = true;
  });
  ASSERT_TRUE(RunUntil([&] { return visited.load(); }));
  visit.join();
  EXPECT_NE(callbackAnswer.find("200"), std::string::npos) << callbackAnswer;
  ASSERT_TRUE(WaitFor(*engine,
                      "!document.querySelector('#signin-dialog').open && "
                      "document.querySelector('#tone-status').textContent === 'Logged in'"));

  RouteCatalogue(fake);
  Evaluate(*engine, "document.querySelector('#tone-query').value = 'drive'; 'typed'");
  Run(Click("#tone-search"));
  Capture("tone3000-search",
          ScreenShown("tone3000") +
              " && document.querySelectorAll('#tone-results .tone-card').length === 2"
              " && document.querySelector('#tone-page').textContent === 'Page 1 of 3 (52 tones)'");
  Run(Click("button[aria-label='Details of Warm Drive']"));
  Capture("tone3000-details",
          DialogShown("tone-dialog") +
              " && document.querySelectorAll('#tone-dialog-body .file-list button').length === 2"
              " && document.querySelector('#tone-dialog-body img.cover').getBoundingClientRect()"
              ".width > 100");
  Run(ClickText("Download all 2 NAM files"));
  Capture("tone3000-download", DialogShown("tone-dialog") +
                                   " && !document.querySelector('#download-box').hidden"
                                   " && document.querySelector('#download-text').textContent "
                                   "=== '1 of 2 NAM files: High.nam'");
  Run(Click("#download-cancel"));
  ASSERT_TRUE(WaitFor(*engine, "document.querySelector('#download-box').hidden"));

  // A finished download leads to the quick setup with the captures.
  Run(ClickText("Download all 2 NAM files"));
  Capture("quick-setup", ScreenShown("setup") +
                             " && document.querySelector('#nam-file-0')"
                             " && document.querySelectorAll('.file-list input').length === 2");

  // The editor opens a pedal of the library, with that pedal's own (empty) capture folder in
  // place of the downloaded one.
  Run(Click("#tab-library"));
  Run(Click("button[aria-label='Edit Test Pedal']"));
  Capture("editor", ScreenShown("setup", "library") +
                        " && document.querySelector('#heading-setup').textContent === 'Edit Test "
                        "Pedal' && document.querySelector('#setup-name').value === 'Test Pedal'"
                        " && document.querySelector('#setup-body .path').textContent.endsWith("
                        "'/Test Pedal/NAM') && !document.querySelector('#nam-file-0')");

  // Leaving the edit goes back to the library, on the pedal's Edit, and forgets the pedal's
  // folder on both sides: New pedal shows no folder, so none of the edited pedal's captures to
  // rename.
  Run(ClickText("Stop editing"));
  Capture("library-after-edit",
          ScreenShown("library") +
              " && document.activeElement.getAttribute('aria-label') === 'Edit Test Pedal'");
  Run(Click("#tab-setup"));
  Capture("quick-setup-after-edit",
          ScreenShown("setup") +
              " && document.querySelector('#heading-setup').textContent === 'New pedal'"
              " && document.querySelector('#setup-body .path').textContent === 'No folder chosen.'"
              " && !document.querySelector('.file-list input')");
  EXPECT_EQ(engine->quickSetupNamFolder, "");
}

}  // namespace

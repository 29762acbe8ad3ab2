/*
 * Checks the web view base class against fake platform parts from ScopedFakeWebViews, so no real
 * window is involved. The fakes guard has to exist before a view is constructed, because
 * constructing the view creates the part that fakes.last() returns. Calls made on the view are
 * then checked in the fake's recorded fields, and events injected into the fake are checked in the
 * view's overrides.
 */
#include "framework/IWebView.h"

#include "tests/framework/FakeWebViewImpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using stompforge_test::ScopedFakeWebViews;

// Writes the three overridden page events to one list, so a test can check their order as well as
// their content.
class RecordingWebView : public plugin::IWebView {
 public:
  using plugin::IWebView::IWebView;
  void OnWebViewReady() override { events.push_back("ready"); }
  void OnWebContentLoaded() override { events.push_back("loaded"); }
  void OnMessageFromWebView(const char* json) override {
    events.push_back(std::string("msg ") + json);
  }
  std::vector<std::string> events;
};

TEST(IWebView, DefaultEventsAllowNavigationAndRefuseDownloads) {
  ScopedFakeWebViews fakes;
  plugin::IWebView view;
  EXPECT_TRUE(view.OnCanNavigateToURL("stompforge:/index.html"));
  EXPECT_FALSE(view.OnCanDownloadMIMEType("application/octet-stream"));
  UtilString path;
  view.OnGetLocalDownloadPathForFile("a.nam", path);
  EXPECT_STREQ(path.Get(), "/downloads/a.nam");  // asked of the platform part
  view.OnDownloadedFile("/x");
  view.OnFailedToDownloadFile("https://x");
  view.OnReceivedData(1, 2);
  view.OnWebViewReady();
  view.OnWebContentLoaded();
  view.OnMessageFromWebView("{}");
}

TEST(IWebView, KeepsItsFlagsAndScheme) {
  ScopedFakeWebViews fakes;
  plugin::IWebView view(false, true, "stompforge");
  EXPECT_FALSE(view.IsOpaque());
  EXPECT_TRUE(view.GetEnableDevTools());
  EXPECT_STREQ(view.GetCustomUrlScheme(), "stompforge");
  view.SetCustomUrlScheme("");
  view.SetEnableDevTools(false);
  EXPECT_STREQ(view.GetCustomUrlScheme(), "");
  EXPECT_FALSE(view.GetEnableDevTools());
  plugin::IWebView defaults;
  EXPECT_TRUE(defaults.IsOpaque());
  EXPECT_FALSE(defaults.GetEnableDevTools());
  EXPECT_STREQ(defaults.GetCustomUrlScheme(), "");
}

TEST(IWebView, OpeningCallsReadyAndPageEventsReachTheOwner) {
  ScopedFakeWebViews fakes;
  RecordingWebView view;
  auto* fake = fakes.last();
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(view.OpenWebView(nullptr, 0, 0, 933, 672), fake);
  view.LoadFile("index.html", "com.example.app");
  // Injected before the load finishes, so it must land between ready and loaded, with the JSON
  // text unchanged.
  fake->InjectMessage(R"({"msg":"XYZ"})");
  fake->FinishLoading();
  const std::vector<std::string> expected = {"ready", R"(msg {"msg":"XYZ"})", "loaded"};
  EXPECT_EQ(view.events, expected);
  EXPECT_EQ(fake->loads, std::vector<std::string>{"file:index.html|com.example.app"});
}

TEST(IWebView, OperationsAreForwardedToThePlatformPart) {
  ScopedFakeWebViews fakes;
  plugin::IWebView view;
  auto* fake = fakes.last();
  view.OpenWebView(nullptr, 1, 2, 3, 4, 2.0f);
  view.SetWebViewBounds(0, 0, 10, 20);
  // SetWebViewBounds is given no scale here, and 1.0 is expected: the 2.0 passed to OpenWebView
  // isn't carried over.
  EXPECT_EQ(fake->bounds, (std::vector<float>{0, 0, 10, 20, 1.0f}));
  view.HideWebView(true);
  view.EnableScroll(false);
  view.EnableInteraction(false);
  EXPECT_TRUE(fake->isHidden);
  EXPECT_FALSE(fake->isScrollEnabled);
  EXPECT_FALSE(fake->isInteractionEnabled);
  fake->webRoot = "/bundle/web";
  UtilString root;
  view.GetWebRoot(root);
  EXPECT_STREQ(root.Get(), "/bundle/web");
  view.LoadHTML("<p>");
  // LoadHTML has started a load that FinishLoading has not yet ended, so this script is dropped,
  // not queued for later.
  view.EvaluateJavaScript("dropped()");
  fake->FinishLoading();
  bool completed = false;
  view.EvaluateJavaScript("SPVFD(0, 0.5)", [&](const char*) { completed = true; });
  EXPECT_EQ(fake->scripts, std::vector<std::string>{"SPVFD(0, 0.5)"});
  EXPECT_EQ(fake->droppedScripts, std::vector<std::string>{"dropped()"});
  EXPECT_TRUE(completed);
  view.CloseWebView();
  EXPECT_FALSE(fake->isOpen);
}

TEST(IWebView, WithoutAPlatformPartNothingOpensAndScriptsAreDropped) {
  // With no factory the view gets no platform part. The checks below are EXPECTs, which carry on
  // after a failure, so the old factory is still put back for later tests.
  const auto previous = plugin::SetWebViewImplFactory(nullptr);
  RecordingWebView view;
  EXPECT_EQ(view.OpenWebView(nullptr, 0, 0, 100, 100), nullptr);
  view.EvaluateJavaScript("x()");
  EXPECT_TRUE(view.events.empty());  // never ready
  plugin::SetWebViewImplFactory(previous);
}

}  // namespace

// The page's messages to the plug-in, played through a fake web view.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/framework/FakeWebViewImpl.h"
#include "tests/framework/TestPlugin.h"

namespace {

using stompforge_test::ScopedFakeWebViews;
using stompforge_test::TestPlugin;

// One table row: the JSON the page sends and the log lines expected from it. An empty log means
// the message must not reach the plug-in.
struct MessageCase {
  const char* name;
  const char* json;
  std::vector<std::string> log;  // what reaches the plug-in
};

// Builds a plug-in on a fake web view, so a test can inject page messages and read the resulting
// calls from plugin.log.
class PageMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parameter 2 spans 0 to 10, which tells normalised values from real ones: 0.25 from the page
    // becomes 2.5.
    plugin.GetParam(2)->InitDouble("Gain", 0.0, 0.0, 10.0, 0.01);
    plugin.log.clear();
  }

  // Declared before the plug-in so that the fakes are in place when it creates its web view and,
  // as members are destroyed in reverse order, outlive it.
  ScopedFakeWebViews fakes;
  TestPlugin plugin;
};

TEST_F(PageMessages, eachMessageBecomesItsCallAndBadFieldsDropTheWholeMessage) {
  // Message entries read tag, control tag, byte count and data, with [null] when no bytes are
  // passed on. Key entries show the code, the text and the S, C and A flags, with a dash for a
  // flag that is off. A fractional index is cut, so 2.9 means parameter 2, while text, bool or
  // null in its place refuses the message. Wrongly typed data is the exception: the arbitrary
  // message still arrives, without bytes.
  const MessageCase cases[] = {
      {"parameter value",
       R"({"msg":"SPVFUI","paramIdx":2,"value":0.25})",
       {"inform 2 0.250000", "change 2", "changeUI 2 3"}},
      {"fractional index cut toward zero",
       R"({"msg":"SPVFUI","paramIdx":2.9,"value":0.25})",
       {"inform 2 0.250000", "change 2", "changeUI 2 3"}},
      {"index as text", R"({"msg":"SPVFUI","paramIdx":"2","value":0.25})", {}},
      {"value as text", R"({"msg":"SPVFUI","paramIdx":2,"value":"0.25"})", {}},
      {"value missing", R"({"msg":"SPVFUI","paramIdx":2})", {}},
      {"index beyond int", R"({"msg":"SPVFUI","paramIdx":1e300,"value":0.25})", {}},
      {"index beyond int64", R"({"msg":"SPVFUI","paramIdx":18446744073709551615,"value":0.5})", {}},
      {"index outside the list", R"({"msg":"SPVFUI","paramIdx":7,"value":0.25})", {}},
      {"begin gesture", R"({"msg":"BPCFUI","paramIdx":1})", {"begin 1"}},
      {"begin gesture, bool index", R"({"msg":"BPCFUI","paramIdx":true})", {}},
      {"begin gesture, no such parameter", R"({"msg":"BPCFUI","paramIdx":3})", {}},
      {"end gesture, negative index", R"({"msg":"EPCFUI","paramIdx":-1})", {}},
      {"end gesture", R"({"msg":"EPCFUI","paramIdx":0})", {"end 0"}},
      {"end gesture, null index", R"({"msg":"EPCFUI","paramIdx":null})", {}},
      {"arbitrary, no data",
       R"({"msg":"SAMFUI","msgTag":1000,"ctrlTag":-1})",
       {"message 1000 -1 0 [null]"}},
      {"arbitrary, three bytes",
       R"({"msg":"SAMFUI","msgTag":1000,"ctrlTag":-1,"data":"YWJj"})",
       {"message 1000 -1 3 [abc]"}},
      {"arbitrary, one padding",
       R"({"msg":"SAMFUI","msgTag":7,"ctrlTag":2,"data":"YWI="})",
       {"message 7 2 2 [ab]"}},
      {"arbitrary, two padding",
       R"({"msg":"SAMFUI","msgTag":7,"ctrlTag":2,"data":"YQ=="})",
       {"message 7 2 1 [a]"}},
      {"arbitrary, padding left out",
       R"({"msg":"SAMFUI","msgTag":7,"ctrlTag":2,"data":"YWJjZA"})",
       {"message 7 2 4 [abcd]"}},
      {"arbitrary, empty data",
       R"({"msg":"SAMFUI","msgTag":7,"ctrlTag":2,"data":""})",
       {"message 7 2 0 [null]"}},
      {"arbitrary, data not a string",
       R"({"msg":"SAMFUI","msgTag":7,"ctrlTag":2,"data":42})",
       {"message 7 2 0 [null]"}},
      {"arbitrary, data an object",
       R"({"msg":"SAMFUI","msgTag":7,"ctrlTag":2,"data":{}})",
       {"message 7 2 0 [null]"}},
      {"arbitrary, tag as text", R"({"msg":"SAMFUI","msgTag":"7","ctrlTag":2,"data":"YWJj"})", {}},
      {"arbitrary, control tag missing", R"({"msg":"SAMFUI","msgTag":7,"data":"YWJj"})", {}},
      {"key down",
       R"({"msg":"SKPFUI","keyCode":65,"utf8":"a","S":true,"C":false,"A":false,"isUp":false})",
       {"keydown 65 [a] S--"}},
      {"key up, keypad digit",
       R"({"msg":"SKPFUI","keyCode":97,"utf8":"1","S":false,"C":true,"A":true,"isUp":true})",
       {"keyup 49 [1] -CA"}},
      {"key name cut to four bytes",
       R"({"msg":"SKPFUI","keyCode":37,"utf8":"ArrowLeft","S":false,"C":false,"A":false,"isUp":false})",
       {"keydown 37 [Arro] ---"}},
      {"key flag as number",
       R"({"msg":"SKPFUI","keyCode":65,"utf8":"a","S":1,"C":false,"A":false,"isUp":false})",
       {}},
      {"key text missing",
       R"({"msg":"SKPFUI","keyCode":65,"S":false,"C":false,"A":false,"isUp":false})",
       {}},
      {"unknown message", R"({"msg":"XYZ","paramIdx":1})", {}},
      {"name not a string", R"({"msg":5})", {}},
      {"not an object", R"(["SPVFUI",2,0.25])", {}},
      {"not JSON", R"({"msg":"SPVFUI",)", {}},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    plugin.log.clear();
    fakes.last()->InjectMessage(c.json);
    EXPECT_EQ(plugin.log, c.log);
  }
  // Only the first two rows are accepted value changes, both 0.25 of a 0 to 10 range, so 2.5 shows
  // that no refused row changed the parameter.
  EXPECT_DOUBLE_EQ(plugin.GetParam(2)->Value(), 2.5);
}

TEST_F(PageMessages, dataThatIsNotBase64IsRefusedWholeWithOneLogLine) {
  // In the first text the backslash and n form a JSON escape, so the base64 decoder meets a real
  // line break. YWJjZ leaves one character after a full group of four; it carries 6 bits, too few
  // for a byte.
  const char* const texts[] = {
      "YWJj\\nZGVm",  // a line break inside
      "YWJj ZGVm",    // a space inside
      "YW*jZGVm",     // a stray character
      "YWJj-_Vm",     // the URL-safe alphabet
      "YQ==YWJj",     // padding inside
      "YWJjZ",        // one character left over
      "YWJjZ===",     // too much padding
      "YWI==",        // padding past a multiple of four
  };
  for (const char* text : texts) {
    std::string json = R"({"msg":"SAMFUI","msgTag":1000,"ctrlTag":-1,"data":")";
    json.append(text).append("\"}");
    SCOPED_TRACE(json);
    plugin.log.clear();
    testing::internal::CaptureStderr();
    fakes.last()->InjectMessage(json.c_str());
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(plugin.log, std::vector<std::string>{});
    EXPECT_NE(logged.find("1000"), std::string::npos) << logged;
    // The first line break must also be the last character, so there is exactly one line. Empty
    // output would satisfy this too, as npos equals size() - 1 there, but the check above already
    // fails on it.
    EXPECT_EQ(logged.find('\n'), logged.size() - 1) << logged;
  }
}

// An accepted message waits in EditorMidiQueue until it is popped. Values outside 0 to 255 are
// refused, not cut to eight bits: 400 would become 400 - 256 = 144, the same status as the valid
// row.
TEST_F(PageMessages, pageMidiIsDeferredForTheAudioThreadWithOffsetZero) {
  struct Case {
    const char* name;
    const char* json;
    bool isQueued;
  };
  const Case cases[] = {
      {"note on", R"({"msg":"SMMFUI","statusByte":144,"dataByte1":60,"dataByte2":100})", true},
      {"byte above 255", R"({"msg":"SMMFUI","statusByte":400,"dataByte1":60,"dataByte2":100})",
       false},
      {"negative byte", R"({"msg":"SMMFUI","statusByte":144,"dataByte1":-1,"dataByte2":100})",
       false},
      {"byte as text", R"({"msg":"SMMFUI","statusByte":144,"dataByte1":60,"dataByte2":"100"})",
       false},
      {"byte missing", R"({"msg":"SMMFUI","statusByte":144,"dataByte1":60})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes.last()->InjectMessage(c.json);
    plugin::IMidiMsg msg;
    // Popping after each message also leaves the queue empty for the next row.
    ASSERT_EQ(plugin.EditorMidiQueue().Pop(msg), c.isQueued);
    if (c.isQueued) {
      EXPECT_EQ(msg.mOffset, 0);
      EXPECT_EQ(msg.mStatus, 144);
      EXPECT_EQ(msg.mData1, 60);
      EXPECT_EQ(msg.mData2, 100);
    }
  }
}

// IKeyPress keeps at most four bytes and drops a character that would be split. For ab and a
// three-byte sign, 2 + 3 = 5 is too long, so ab remains, while two two-byte letters fit exactly.
// Null text counts as empty.
TEST(KeyPress, textIsCutAtWholeUtf8Characters) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"a", "a"},
      {"Shift", "Shif"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\xA4\xC3\xB6"},  // three two-byte letters
      {"ab\xE2\x82\xAC", "ab"},                          // a three-byte sign after two bytes
      {"\xF0\x9F\x8E\xB8x", "\xF0\x9F\x8E\xB8"},         // one four-byte character
      {"", ""},
  };
  for (const Case& c : cases) {
    const plugin::IKeyPress key(c.text, 0);
    EXPECT_STREQ(key.mText, c.expected) << c.text;
  }
  EXPECT_STREQ(plugin::IKeyPress(nullptr, 0).mText, "");
}

// Codes without a mapping give 0, even one too large for an int. Keypad codes come out as digit
// codes: 97 gives 97 - 48 = 49, as in the key-up row above.
TEST(DOMKeyToVirtualKey, mapsKeysTheTableKnowsAndNothingElse) {
  const std::pair<unsigned, int> cases[] = {
      {7, 0},   {8, 8},    {9, 9},   {10, 0},    {13, 13},   {16, 16}, {21, 0},          {32, 32},
      {41, 0},  {45, 45},  {47, 0},  {48, 48},   {65, 65},   {90, 90}, {91, 0},          {96, 48},
      {97, 49}, {105, 57}, {106, 0}, {112, 112}, {123, 123}, {124, 0}, {4000000000u, 0},
  };
  for (const auto& [code, vk] : cases) EXPECT_EQ(plugin::DOMKeyToVirtualKey(code), vk) << code;
}

// The size is corrected through the references, and the result tells whether it already fitted:
// width 5 becomes 10 and gives false, then 10 by 50 gives true.
TEST(EditorDelegate, constrainEditorResizeClampsOutsideTheLimits) {
  ScopedFakeWebViews fakes;
  TestPlugin plugin;
  plugin.SetSizeConstraints(10, 100000, 10, 100000);
  int width = 5;
  int height = 50;
  EXPECT_FALSE(plugin.ConstrainEditorResize(width, height));
  EXPECT_EQ(width, 10);
  EXPECT_EQ(height, 50);
  EXPECT_TRUE(plugin.ConstrainEditorResize(width, height));
}

TEST(EditorDelegate, paramResetInformsEveryParameterInOrder) {
  ScopedFakeWebViews fakes;
  TestPlugin plugin;
  plugin.OnParamReset(plugin::kPresetRecall);
  // For each parameter the value change comes before its UI counterpart, whose last number is the
  // source: 2 for kPresetRecall and, below, 0 for kReset.
  const std::vector<std::string> expected = {"change 0",     "changeUI 0 2", "change 1",
                                             "changeUI 1 2", "change 2",     "changeUI 2 2"};
  EXPECT_EQ(plugin.log, expected);
  plugin.log.clear();
  plugin.OnParamReset(plugin::kReset);
  EXPECT_EQ(plugin.log.at(1), "changeUI 0 0");
}

TEST(EditorDelegate, openingTheWindowRunsTheEditorInitTwiceAndLoadingSendsTheParameters) {
  ScopedFakeWebViews fakes;
  TestPlugin plugin;
  plugin.GetParam(0)->InitDouble("Drive", 5.0, 0.0, 10.0, 0.1);
  int nInits = 0;
  // OpenWindow runs this function, and each run loads the page again, so two runs leave two
  // entries in loads.
  plugin.SetEditorInitFunc([&] {
    ++nInits;
    plugin.LoadFile("index.html", plugin.GetBundleID());
    plugin.EnableScroll(false);
  });
  void* view = plugin.OpenWindow(nullptr);
  stompforge_test::FakeWebViewImpl* page = fakes.last();
  EXPECT_EQ(view, page);  // no helper factory: the web view itself
  EXPECT_EQ(nInits, 2);
  EXPECT_EQ(page->loads.size(), 2u);
  EXPECT_EQ(page->loads.back(), "file:index.html|com.example.test");
  EXPECT_EQ(page->bounds, (std::vector<float>{0, 0, 800, 600, 1}));
  EXPECT_FALSE(page->isScrollEnabled);

  // Finishing the load sends the state: one JSON script, then a value for each of the three
  // parameters, four scripts in all. Drive is 5 in a range of 0 to 10, hence 0.500000.
  page->FinishLoading();
  ASSERT_EQ(page->scripts.size(), 4u);
  // {"id":"params","params":[...]} as base64, then one value per parameter.
  EXPECT_EQ(page->scripts[0].rfind("SAMFD(-1, ", 0), 0u) << page->scripts[0];
  EXPECT_EQ(page->scripts[1], "SPVFD(0, 0.500000)");
  EXPECT_EQ(page->scripts[2], "SPVFD(1, 0.000000)");

  // A resize from the parent window changes the page's bounds but leaves the stored editor width
  // at 800; Resize is what updates it.
  plugin.OnParentWindowResize(640, 480);
  EXPECT_EQ(page->bounds, (std::vector<float>{0, 0, 640, 480, 1}));
  EXPECT_EQ(plugin.GetEditorWidth(), 800);  // the window did the resizing
  plugin.Resize(640, 480);
  EXPECT_EQ(plugin.GetEditorWidth(), 640);

  plugin.CloseWindow();
  EXPECT_FALSE(page->isOpen);
}

}  // namespace

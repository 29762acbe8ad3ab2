/*
 * Checks the helpers behind the file choosers without opening a chooser. A filter list of label
 * and pattern pairs is turned into plain extensions, which then decide what a save name gets
 * appended and what is cut from a suggested name. The buffer test covers the last step, where a
 * finished path is copied whole or not at all. The template test covers state that is set ahead of
 * a chooser and used up by the first one that takes it.
 */
#include "windowing/menus/winlayer_filechooser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Filter lists end with an empty string after the last pair: the literal's own NUL is one.
constexpr char kAudio[] = "Audio\0*.wav;*.aif\0Captures\0*.nam\0All files\0*.*\0";
constexpr char kWavOnly[] = "Wave\0*.wav\0";

TEST(FileChooser, ExtensionsComeFromEveryPairWithThePreferredFirst) {
  EXPECT_EQ(extensionsFromList(kAudio, nullptr), (Strings{"wav", "aif", "nam"}));
  EXPECT_EQ(extensionsFromList(kAudio, "NAM"), (Strings{"nam", "wav", "aif"}));
  // The preferred argument may name several extensions, with or without "*.", and in other case.
  // They move to the front and are not repeated: "aif;*.wav" gives aif, wav, then the remaining
  // nam.
  EXPECT_EQ(extensionsFromList(kAudio, "aif;*.wav"), (Strings{"aif", "wav", "nam"}));
  EXPECT_EQ(extensionsFromList("All\0*.*\0", nullptr), Strings{});
  EXPECT_EQ(extensionsFromList(nullptr, nullptr), Strings{});
  // "*." has nothing after its dot and is dropped, and the label Empty has an empty pattern, so
  // only x is left.
  EXPECT_EQ(extensionsFromList("Odd\0*.;*.x\0Empty\0\0", nullptr), Strings{"x"});
  std::string many = "Many";
  many += '\0';
  for (int i = 0; i < 40; ++i) many += "*.e" + std::to_string(i) + ";";
  // This NUL ends the pattern string, and the terminator of c_str() is the empty string that
  // closes the list. The 40 patterns e0 to e39 stop at 30, so the last one kept is e29.
  many += '\0';
  const Strings thirty = extensionsFromList(many.c_str(), nullptr);
  ASSERT_EQ(thirty.size(), 30u);
  EXPECT_EQ(thirty.back(), "e29");
}

TEST(FileChooser, SaveNamesGetAnExtensionOfTheList) {
  const Strings audio = extensionsFromList(kAudio, nullptr);
  const char* wavAndAif = std::strchr(kAudio + std::strlen(kAudio) + 1, '.') + 1;  // "wav;*.aif"
  struct Case {
    const char* chosen;
    const Strings* extensions;
    const char* selectedType;
    const char* initialFile;
    const char* result;
  };
  const Strings wavOnly = extensionsFromList(kWavOnly, nullptr);
  const Strings none;
  // A known extension in any case is kept (take.AIF), while an unknown one stays and gets another
  // behind it (take.mp3.wav). The initial file's extension serves when the list is empty, and a
  // dot in a folder name is no extension.
  const Case cases[] = {
      {"/t/take", &audio, wavAndAif, nullptr, "/t/take.wav"},
      {"/t/take.AIF", &audio, wavAndAif, nullptr, "/t/take.AIF"},
      {"/t/take.mp3", &audio, nullptr, nullptr, "/t/take.mp3.wav"},
      {"/t/take", &wavOnly, nullptr, "old.wav", "/t/take.wav"},
      {"/t/take", &wavOnly, nullptr, ".wav", "/t/take.wav"},
      {"/t/take", &none, nullptr, ".rig", "/t/take.rig"},
      {"/t.d/take", &none, nullptr, nullptr, "/t.d/take"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WINLAYER_Internal_SaveName(c.chosen, *c.extensions, c.selectedType, c.initialFile),
              c.result)
        << c.chosen;
  }
}

TEST(FileChooser, APathThatDoesNotFitIsRefusedAndTheBufferKept) {
  char buf[12];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_FALSE(WINLAYER_Internal_CopyWholePath(buf, sizeof buf, "/t/take.wave"));  // 12 + NUL
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'x'));
  EXPECT_FALSE(WINLAYER_Internal_CopyWholePath(buf, sizeof buf, ""));
  EXPECT_FALSE(WINLAYER_Internal_CopyWholePath(nullptr, 10, "/a"));
  // Eleven characters and the NUL fill the 12 bytes exactly, the longest path this buffer takes.
  EXPECT_TRUE(WINLAYER_Internal_CopyWholePath(buf, sizeof buf, "/t/take.wav"));
  EXPECT_STREQ(buf, "/t/take.wav");
}

TEST(FileChooser, InitialFilesSplitIntoFolderAndName) {
  struct Case {
    const char* file;
    const char* dir;
    bool cut;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {"/home/u/take.wav", "/else", true, "/home/u", "take"},
      {"/home/u/take.WAV", nullptr, true, "/home/u", "take"},
      {"/home/u/take.mp3", nullptr, true, "/home/u", "take.mp3"},
      {"/take.nam", nullptr, true, "/", "take"},
      {"take.aif", "/start", true, "/start", "take"},
      {"take.aif", "/start", false, "/start", "take.aif"},
      {".wav", nullptr, true, "", ""},
      {nullptr, "/start", true, "/start", ""},
  };
  for (const Case& c : cases) {
    std::string folder, name;
    WINLAYER_Internal_InitialName(c.file, c.dir, kAudio, c.cut, &folder, &name);
    EXPECT_EQ(folder, c.folder) << (c.file ? c.file : "null");
    EXPECT_EQ(name, c.name) << (c.file ? c.file : "null");
  }
}

LRESULT TemplateProc(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}

TEST(FileChooser, ATemplateServesTheNextChooserOnly) {
  WINLAYER_DialogResourceIndex head{900, nullptr, WINLAYER_DLG_CHILD, nullptr, 100, 40, nullptr};
  BrowseFile_SetTemplate(900, TemplateProc, &head);
  const WinLayerChooserTemplate taken = WINLAYER_Internal_TakeChooserTemplate();
  EXPECT_EQ(taken.head, &head);
  EXPECT_EQ(taken.id, 900);
  EXPECT_EQ(taken.proc, TemplateProc);
  // Taking the template clears it, so a second take gets id 0 and no procedure.
  const WinLayerChooserTemplate next = WINLAYER_Internal_TakeChooserTemplate();
  EXPECT_EQ(next.id, 0);
  EXPECT_EQ(next.proc, nullptr);
}

}  // namespace

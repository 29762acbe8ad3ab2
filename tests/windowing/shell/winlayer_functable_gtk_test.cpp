/*
 * Checks the entry point that turns a public name into a function pointer, using a list of the
 * expected names kept here. Single look-ups come first: the null name, a few exact names and some
 * near misses. The list is then checked against the table and the table against the list, so that
 * neither can hold a name the other lacks. Last, several threads look up the whole list at the
 * same moment. LookUpEveryName serves both the list check and the race, and its answers are
 * compared by position.
 */
#include "windowing/shell/winlayer_functable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <latch>
#include <thread>
#include <vector>

#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/shell/winlayer_unavailable.h"
#include "windowing/system/winlayer_kernel.h"
#include "windowing/system/winlayer_misc.h"

// The layer calls the application procedure; nothing here runs the application.
INT_PTR WINLAYERAppMain(int, INT_PTR, INT_PTR) {
  // The same answer goes to whatever message arrives, and the arguments are left unnamed because
  // none is used.
  return 0;
}

namespace {

// Every name the entry point is to find, in the order the layer lists them.
// clang-format off
constexpr const char* kPublicNames[] = {
    "lstrcpyn", "MulDiv", "Sleep", "GetTickCount", "GetFileTime", "WritePrivateProfileString",
    "GetPrivateProfileString", "GetPrivateProfileInt", "GetPrivateProfileStruct",
    "WritePrivateProfileStruct", "WritePrivateProfileSection", "GetPrivateProfileSection",
    "GetModuleFileName", "WINLAYER_CStringToCFString", "WINLAYER_CFStringToCString",
    "WINLAYER_PtInRect", "ShellExecute", "MessageBox", "BrowseForFiles", "BrowseForSaveFile",
    "BrowseForDirectory", "BrowseFile_SetTemplate", "GetDlgItem", "ShowWindow", "DestroyWindow",
    "WINLAYER_GetGestureInfo", "WINLAYER_HideApp", "SetDlgItemText", "SetDlgItemInt",
    "GetDlgItemInt", "GetDlgItemText", "GetWindowTextLength", "CheckDlgButton",
    "IsDlgButtonChecked", "EnableWindow", "SetFocus", "GetFocus", "SetForegroundWindow",
    "GetForegroundWindow", "SetCapture", "GetCapture", "ReleaseCapture", "IsChild", "GetParent",
    "SetParent", "GetWindow", "EnumWindows", "FindWindowEx", "ClientToScreen", "ScreenToClient",
    "GetWindowRect", "GetWindowContentViewRect", "GetClientRect", "WindowFromPoint",
    "WinOffsetRect", "WinSetRect", "WinUnionRect", "WinIntersectRect", "SetWindowPos",
    "WINLAYER_SetWindowLevel", "InvalidateRect", "UpdateWindow", "GetWindowLong", "SetWindowLong",
    "ScrollWindow", "EnumPropsEx", "GetProp", "SetProp", "RemoveProp", "IsWindowVisible",
    "IsWindow", "SetTimer", "KillTimer", "WINLAYER_CB_AddString", "WINLAYER_CB_SetCurSel",
    "WINLAYER_CB_GetCurSel", "WINLAYER_CB_GetNumItems", "WINLAYER_CB_SetItemData",
    "WINLAYER_CB_GetItemData", "WINLAYER_CB_Empty", "WINLAYER_CB_InsertString",
    "WINLAYER_CB_GetItemText", "WINLAYER_CB_DeleteString", "WINLAYER_CB_FindString",
    "WINLAYER_TB_SetPos", "WINLAYER_TB_SetRange", "WINLAYER_TB_GetPos", "WINLAYER_TB_SetTic",
    "ListView_SetExtendedListViewStyleEx", "ListView_InsertColumn", "ListView_DeleteColumn",
    "ListView_SetColumn", "ListView_GetColumn", "ListView_GetColumnWidth", "ListView_InsertItem",
    "ListView_SetItemText", "ListView_SetItem", "ListView_GetNextItem", "ListView_GetItem",
    "ListView_GetItemState", "ListView_DeleteItem", "ListView_DeleteAllItems",
    "ListView_GetSelectedCount", "ListView_GetItemCount", "ListView_GetSelectionMark",
    "ListView_SetColumnWidth", "ListView_SetItemState", "ListView_RedrawItems",
    "ListView_SetItemCount", "ListView_EnsureVisible", "ListView_SetImageList",
    "ListView_SubItemHitTest", "ListView_GetItemText", "ListView_SortItems", "ListView_Scroll",
    "ListView_GetTopIndex", "ListView_GetCountPerPage", "ListView_SetColumnOrderArray",
    "ListView_GetColumnOrderArray", "ListView_GetHeader", "Header_GetItemCount", "Header_GetItem",
    "Header_SetItem", "ListView_GetItemRect", "ListView_GetSubItemRect", "ListView_HitTest",
    "WINLAYER_GetListViewHeaderHeight", "ImageList_CreateEx", "ImageList_Remove",
    "ImageList_ReplaceIcon", "ImageList_Add", "ImageList_Destroy", "TabCtrl_GetItemCount",
    "TabCtrl_DeleteItem", "TabCtrl_InsertItem", "TabCtrl_SetCurSel", "TabCtrl_GetCurSel",
    "TabCtrl_AdjustRect", "TreeView_InsertItem", "TreeView_Expand", "TreeView_GetSelection",
    "TreeView_DeleteItem", "TreeView_DeleteAllItems", "TreeView_SelectItem",
    "TreeView_EnsureVisible", "TreeView_GetItem", "TreeView_SetItem", "TreeView_HitTest",
    "TreeView_SetIndent", "TreeView_GetParent", "TreeView_GetChild", "TreeView_GetNextSibling",
    "TreeView_GetRoot", "TreeView_SetBkColor", "TreeView_SetTextColor", "ListView_SetBkColor",
    "ListView_SetTextBkColor", "ListView_SetTextColor", "ListView_SetGridColor",
    "ListView_SetSelColors", "WINLAYER_ModalWindowStart", "WINLAYER_ModalWindowRun",
    "WINLAYER_ModalWindowEnd", "WINLAYER_CloseWindow", "CreatePopupMenu", "CreatePopupMenuEx",
    "DestroyMenu", "AddMenuItem", "GetSubMenu", "GetMenuItemCount", "GetMenuItemID",
    "SetMenuItemModifier", "SetMenuItemText", "EnableMenuItem", "DeleteMenu", "CheckMenuItem",
    "InsertMenuItem", "WINLAYER_InsertMenu", "GetMenuItemInfo", "SetMenuItemInfo", "DrawMenuBar",
    "WINLAYER_LoadMenu", "TrackPopupMenu", "WINLAYER_SetMenuDestination", "WINLAYER_DuplicateMenu",
    "SetMenu", "GetMenu", "WINLAYER_GetDefaultWindowMenu", "WINLAYER_SetDefaultWindowMenu",
    "WINLAYER_GetDefaultModalWindowMenu", "WINLAYER_SetDefaultModalWindowMenu",
    "WINLAYER_GetCurrentMenu", "WINLAYER_SetCurrentMenu", "WINLAYER_DialogBox",
    "WINLAYER_CreateDialog", "WINLAYER_RegisterCustomControlCreator",
    "WINLAYER_UnregisterCustomControlCreator", "DefWindowProc", "EndDialog",
    "WINLAYER_GetDefaultButtonID", "SendMessage", "WINLAYER_BroadcastMessage", "PostMessage",
    "WINLAYER_MessageQueue_Flush", "WINLAYER_MessageQueue_Clear", "WINLAYER_MacKeyToWindowsKey",
    "WINLAYER_MacKeyToWindowsKeyEx", "WINLAYER_KeyToASCII", "GetAsyncKeyState", "GetCursorPos",
    "GetMessagePos", "WINLAYER_LoadCursor", "WINLAYER_SetCursor",
    "WINLAYER_EnableRightClickEmulate", "WINLAYER_GetCursor", "WINLAYER_GetLastSetCursor",
    "WINLAYER_IsCursorVisible", "WINLAYER_ShowCursor", "WINLAYER_SetCursorPos",
    "WINLAYER_GetViewPort", "OpenClipboard", "CloseClipboard", "GetClipboardData", "EmptyClipboard",
    "SetClipboardData", "RegisterClipboardFormat", "EnumClipboardFormats", "GlobalAlloc",
    "GlobalLock", "GlobalSize", "GlobalUnlock", "GlobalFree", "CreateThread", "CreateEvent",
    "CreateEventAsSocket", "GetCurrentThreadId", "WaitForSingleObject", "WaitForAnySocketObject",
    "CloseHandle", "SetThreadPriority", "SetEvent", "ResetEvent",
    "WINLAYER_EnsureMultithreadedCocoa", "WINLAYER_InitAutoRelease", "WINLAYER_QuitAutoRelease",
    "WINLAYER_TerminateProcess", "WINLAYER_CreateProcessIO", "WINLAYER_ReadWriteProcessIO",
    "WINLAYER_CreateProcess", "WINLAYER_GetProcessExitCode", "LoadLibraryGlobals", "LoadLibrary",
    "GetProcAddress", "FreeLibrary", "WINLAYER_GetBundle", "WINLAYER_CreateMemContext",
    "WINLAYER_DeleteGfxContext", "WINLAYER_GetCtxGC", "WINLAYER_GetCtxFrameBuffer",
    "WINLAYER_PushClipRegion", "WINLAYER_SetClipRegion", "WINLAYER_PopClipRegion",
    "CreateFontIndirect", "CreateFont", "CreatePen", "CreateSolidBrush", "CreatePenAlpha",
    "CreateSolidBrushAlpha", "SelectObject", "GetStockObject", "DeleteObject", "WINLAYER_FillRect",
    "Rectangle", "Ellipse", "WINLAYER_Polygon", "MoveToEx", "LineTo", "SetPixel", "PolyBezierTo",
    "WINLAYER_DrawText", "SetTextColor", "GetTextColor", "SetBkColor", "SetBkMode",
    "GetGlyphIndicesW", "RoundRect", "PolyPolyline", "GetTextMetrics", "GetTextFace",
    "GetNSImageFromHICON", "GetObject", "CreateIconIndirect", "LoadNamedImage", "DrawImageInRect",
    "BitBlt", "StretchBlt", "WINLAYER_ExtendedAPI", "GetSysColor", "CreateBitmap", "SetOpaque",
    "SetAllowNoMiddleManRendering", "WINLAYER_IsRetinaDC", "WINLAYER_IsRetinaHWND",
    "WINLAYER_SetNoMultiMonitorAutoSize", "WINLAYER_SetViewGL", "WINLAYER_GetViewGL",
    "WINLAYER_SetGLContextToView", "WINLAYER_EnableMetal", "BeginPaint", "EndPaint", "GetDC",
    "GetWindowDC", "ReleaseDC", "WINLAYER_FlushWindow", "WINLAYER_FillDialogBackground",
    "WINLAYER_CloneGDIObject", "GetSystemMetrics", "DragQueryPoint", "DragFinish", "DragQueryFile",
    "WINLAYER_InitiateDragDrop", "WINLAYER_InitiateDragDropOfFileList", "WINLAYER_FinishDragDrop",
    "WINLAYER_DrawFocusRect", "WINLAYER_SetWindowRepre", "WINLAYER_PostQuitMessage",
    "WINLAYER_osx_is_dark_mode", "WINLAYER_MakeSetCurParms", "WINLAYER_MakeButton",
    "WINLAYER_MakeEditField", "WINLAYER_MakeLabel", "WINLAYER_MakeControl", "WINLAYER_MakeCombo",
    "WINLAYER_MakeGroupBox", "WINLAYER_MakeCheckBox", "WINLAYER_MakeListBox",
    "WINLAYER_Menu_AddMenuItem", "WINLAYER_GenerateMenuFromList", "WINLAYER_GenerateDialogFromList",
    "_controlfp", "WINLAYER_Internal_PostMessage_Init", "WINLAYER_LoadCursorFromFile",
    "WINLAYER_SetWindowWantRaiseAmt", "WINLAYER_GetWindowWantRaiseAmt",
    "WINLAYER_SetListViewFastClickMask", "GetTempPath", "WINLAYER_GenerateGUID", "EnumChildWindows",
    "WINLAYER_IsGroupBox", "WINLAYER_IsButton", "WINLAYER_IsStaticText",
    "WINLAYER_GetDesiredControlSize", "AddFontResourceEx", "WINLAYER_DisableAppNap",
    "WINLAYER_DisableAppNapEx", "WINLAYER_GetOSXVersion", "WINLAYER_Register_Cursor_Resource",
    "WINLAYER_ChooseColor", "WINLAYER_ChooseFont", "IsWindowEnabled", "GetClassName",
    "WINLAYER_SetClassName", "WINLAYER_DisableContextMenu", "EnumDisplayMonitors", "GetMonitorInfo",
};
// clang-format on

void* Fn(auto* fn) {
  // Turns a function pointer of whatever signature into the untyped pointer that the entry point
  // returns, so that the two can be compared. The language leaves this cast to the platform; POSIX
  // systems support it, as dlsym depends on it. An overloaded function would not work as an
  // argument, since its type could not be deduced.
  return reinterpret_cast<void*>(fn);
}

bool IsPublicName(const char* name) {
  // The text has to be compared, not the pointers: a name from the table and the equal name in
  // this list may lie at different addresses. The plain scan needs no particular order in the
  // list, which is grouped by subject and not sorted.
  return std::any_of(std::begin(kPublicNames), std::end(kPublicNames),
                     [name](const char* n) { return std::strcmp(n, name) == 0; });
}

// What the entry point answers for each public name, in list order.
std::vector<void*> LookUpEveryName() {
  std::vector<void*> found;
  // A name that is not found still adds its null, so found[i] belongs to kPublicNames[i]. Skipping
  // nulls would shift the later answers and make the failure messages name the wrong function. The
  // vector is local, so threads can run this function together without sharing anything of its
  // own.
  for (const char* name : kPublicNames) found.push_back(WINLAYERAPI_GetFunc(name));
  return found;
}

TEST(GetFunc, NullNameAnswersTheInterfaceVersion) {
  // The answer here is a number carried in a pointer, not an address, so it is turned back into an
  // integer and must not be called or dereferenced.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(WINLAYERAPI_GetFunc(nullptr)), 256u);
}

TEST(GetFunc, FindsFunctionsByTheirExactPublicName) {
  // The public name can differ from the C++ name: "LineTo" finds WINLAYER_LineTo, while the name
  // "WINLAYER_LineTo" itself finds nothing. The prefix is not simply dropped either, since
  // "WINLAYER_EnableMetal" is public with it. The null rows show that letter case and a trailing
  // space count, and that an empty name is an ordinary miss, unlike a null one.
  struct Case {
    const char* name;
    void* expected;
  } cases[] = {
      {"LineTo", Fn(&WINLAYER_LineTo)},
      {"SetPixel", Fn(&WINLAYER_SetPixel)},
      {"MulDiv", Fn(&MulDiv)},
      {"lstrcpyn", Fn(&lstrcpyn)},
      {"CreateThread", Fn(&CreateThread)},
      {"WINLAYER_EnableMetal", Fn(&WINLAYER_EnableMetal)},
      {"WINLAYER_MacKeyToWindowsKeyEx", Fn(&WINLAYER_MacKeyToWindowsKeyEx)},
      {"SetAllowNoMiddleManRendering", Fn(&SetAllowNoMiddleManRendering)},
      {"lineto", nullptr},
      {"LINETO", nullptr},
      {"LineTo ", nullptr},
      {"WINLAYER_LineTo", nullptr},
      {"NoSuchFunction", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(WINLAYERAPI_GetFunc(c.name), c.expected) << c.name;
}

TEST(GetFunc, EveryPublicNameIsFound) {
  const std::vector<void*> found = LookUpEveryName();
  // The check goes on after a miss, so one run reports all the missing names. It proves that
  // something is found, not that it is the right function; the table of cases above compares a few
  // addresses.
  for (size_t i = 0; i < found.size(); ++i) EXPECT_NE(found[i], nullptr) << kPublicNames[i];
}

TEST(GetFunc, EveryRecordIsAPublicNameOnceAndResolvesToItsFunction) {
  auto records = WINLAYER_PublicFuncTable().Records();
  // Equal sizes complete the proof made by the loop. The records are all different, because their
  // names strictly rise, and each is in the list; with as many records as list entries, no list
  // entry can be left over or written twice. A new public function therefore needs its name added
  // to the list as well.
  EXPECT_EQ(records.size(), std::size(kPublicNames));
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    EXPECT_TRUE(IsPublicName(r.name)) << r.name;
    EXPECT_NE(r.function, nullptr) << r.name;
    // The round trip shows that the look-up reaches this very record, which a non-null answer
    // alone would not show.
    EXPECT_EQ(WINLAYERAPI_GetFunc(r.name), r.function) << r.name;
    if (i > 0) {
      // Strictly less, so two equal names fail as well as two in the wrong order. The first record
      // has no predecessor, hence the guard on i.
      EXPECT_LT(std::strcmp(records[i - 1].name, r.name), 0) << r.name;
    }
  }
}

// Each test runs in its own process, so these are the first look-ups of the process.
TEST(GetFunc, RacingFirstLookupsAllFindTheSameFunctions) {
  // The latch count and the number of threads must be the same: with fewer threads than the count,
  // those waiting would never be released. No name is looked up before the threads start, because
  // an earlier look-up would take the first use away from the race.
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  // Sized in advance so that each thread assigns its own element and the outer vector never grows
  // during the race. That is why no lock is needed.
  std::vector<std::vector<void*>> found(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while earlier threads are running; by
    // reference, two threads could write to the same slot.
    threads.emplace_back([&, t] {
      // Holds each thread until all eight have arrived, so that the look-ups start as close
      // together as possible.
      start.arrive_and_wait();
      found[t] = LookUpEveryName();
    });
  }
  // Joining makes the threads' writes visible here, so the results may be read only after this
  // loop.
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(found[t], found[0]) << "thread " << t;
  // Agreement among the threads is not enough, as all could have missed the same name. This later
  // look-up, made with no other thread running, gives the answer to measure them against.
  EXPECT_EQ(found[0], LookUpEveryName());
}

}  // namespace

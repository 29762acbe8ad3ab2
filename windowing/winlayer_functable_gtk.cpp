// The table of every public function of the layer. It names functions of the drawing and
// toolkit parts as well as the core, so it lives in the GTK library, which links all three.

#include "windowing/winlayer_functable.h"

#include <cstdint>
#include <iterator>

#include "windowing/winlayer_app.h"
#include "windowing/winlayer_clipboard.h"
#include "windowing/winlayer_colorfont.h"
#include "windowing/winlayer_cursor.h"
#include "windowing/winlayer_dlg.h"
#include "windowing/winlayer_dragdrop.h"
#include "windowing/winlayer_drop.h"
#include "windowing/winlayer_filechooser.h"
#include "windowing/winlayer_gdi.h"
#include "windowing/winlayer_gl.h"
#include "windowing/winlayer_ini.h"
#include "windowing/winlayer_kernel.h"
#include "windowing/winlayer_keys.h"
#include "windowing/winlayer_library.h"
#include "windowing/winlayer_menu.h"
#include "windowing/winlayer_misc.h"
#include "windowing/winlayer_modal.h"
#include "windowing/winlayer_mouse.h"
#include "windowing/winlayer_msg.h"
#include "windowing/winlayer_msgbox.h"
#include "windowing/winlayer_paint.h"
#include "windowing/winlayer_pmq.h"
#include "windowing/winlayer_props.h"
#include "windowing/winlayer_shell.h"
#include "windowing/winlayer_strconv.h"
#include "windowing/winlayer_timer.h"
#include "windowing/winlayer_toplevel.h"
#include "windowing/winlayer_unavailable.h"
#include "windowing/winlayer_wnd.h"

namespace {

// The version of this interface, answered for a null name.
constexpr uintptr_t kInterfaceVersion = 0x100;

// Builds one record from a public name and a function's address. The cast to void* drops the
// signature, so the compiler cannot check how a caller uses the result, and changing a listed
// function's parameters breaks callers that still cast to the old type. The name must denote a
// single function, since the address of an overloaded one is ambiguous in this cast. Taking the
// address also makes this library need a definition of every function listed, even if nobody looks
// it up. Use this form directly when the public name differs from the function, as for LineTo and
// WINLAYER_LineTo.
#define WINLAYER_NAMED(name, fn) \
  { name, reinterpret_cast<void*>(&fn) }
// Uses the function's own identifier as its public name: WINLAYER_FUNC(MulDiv) becomes the text
// "MulDiv" with the address of MulDiv. Renaming a function here therefore also renames what
// callers must ask for; to keep the old name, switch the entry to WINLAYER_NAMED. The text is
// taken before macro expansion, while the second use of fn is expanded, so an identifier defined
// as a simple macro keeps its written name but gets the address of what the macro stands for. A
// macro that takes arguments is not expanded here, as no parenthesis follows it.
#define WINLAYER_FUNC(fn) WINLAYER_NAMED(#fn, fn)

// Writable: the table sorts it in place on the first look-up.
WinLayerNamedFunc g_records[] = {
    WINLAYER_FUNC(lstrcpyn),
    WINLAYER_FUNC(MulDiv),
    WINLAYER_FUNC(Sleep),
    WINLAYER_FUNC(GetTickCount),
    WINLAYER_FUNC(GetFileTime),
    WINLAYER_FUNC(WritePrivateProfileString),
    WINLAYER_FUNC(GetPrivateProfileString),
    WINLAYER_FUNC(GetPrivateProfileInt),
    WINLAYER_FUNC(GetPrivateProfileStruct),
    WINLAYER_FUNC(WritePrivateProfileStruct),
    WINLAYER_FUNC(WritePrivateProfileSection),
    WINLAYER_FUNC(GetPrivateProfileSection),
    WINLAYER_FUNC(GetModuleFileName),
    WINLAYER_FUNC(WINLAYER_CStringToCFString),
    WINLAYER_FUNC(WINLAYER_CFStringToCString),
    WINLAYER_FUNC(WINLAYER_PtInRect),
    WINLAYER_FUNC(ShellExecute),
    WINLAYER_FUNC(MessageBox),
    WINLAYER_FUNC(BrowseForFiles),
    WINLAYER_FUNC(BrowseForSaveFile),
    WINLAYER_FUNC(BrowseForDirectory),
    WINLAYER_FUNC(BrowseFile_SetTemplate),
    WINLAYER_FUNC(GetDlgItem),
    WINLAYER_FUNC(ShowWindow),
    WINLAYER_FUNC(DestroyWindow),
    WINLAYER_FUNC(WINLAYER_GetGestureInfo),
    WINLAYER_FUNC(SetDlgItemText),
    WINLAYER_FUNC(GetDlgItemText),
    WINLAYER_FUNC(GetWindowTextLength),
    WINLAYER_FUNC(SetFocus),
    WINLAYER_FUNC(SetCapture),
    WINLAYER_FUNC(GetCapture),
    WINLAYER_FUNC(ReleaseCapture),
    WINLAYER_FUNC(GetWindowRect),
    WINLAYER_FUNC(GetClientRect),
    WINLAYER_FUNC(WindowFromPoint),
    WINLAYER_FUNC(WinOffsetRect),
    WINLAYER_FUNC(WinSetRect),
    WINLAYER_FUNC(WinUnionRect),
    WINLAYER_FUNC(WinIntersectRect),
    WINLAYER_FUNC(SetWindowPos),
    WINLAYER_FUNC(WINLAYER_SetWindowLevel),
    WINLAYER_FUNC(InvalidateRect),
    WINLAYER_FUNC(UpdateWindow),
    WINLAYER_FUNC(GetWindowLong),
    WINLAYER_FUNC(SetWindowLong),
    WINLAYER_FUNC(ScrollWindow),
    WINLAYER_FUNC(EnumPropsEx),
    WINLAYER_FUNC(GetProp),
    WINLAYER_FUNC(SetProp),
    WINLAYER_FUNC(RemoveProp),
    WINLAYER_FUNC(IsWindowVisible),
    WINLAYER_FUNC(IsWindow),
    WINLAYER_FUNC(SetTimer),
    WINLAYER_FUNC(KillTimer),
    WINLAYER_FUNC(ImageList_CreateEx),
    WINLAYER_FUNC(ImageList_Remove),
    WINLAYER_FUNC(ImageList_ReplaceIcon),
    WINLAYER_FUNC(ImageList_Add),
    WINLAYER_FUNC(ImageList_Destroy),
    WINLAYER_FUNC(WINLAYER_ModalWindowStart),
    WINLAYER_FUNC(WINLAYER_ModalWindowRun),
    WINLAYER_FUNC(WINLAYER_ModalWindowEnd),
    WINLAYER_FUNC(CreatePopupMenu),
    WINLAYER_FUNC(CreatePopupMenuEx),
    WINLAYER_FUNC(DestroyMenu),
    WINLAYER_FUNC(AddMenuItem),
    WINLAYER_FUNC(GetSubMenu),
    WINLAYER_FUNC(GetMenuItemCount),
    WINLAYER_FUNC(GetMenuItemID),
    WINLAYER_FUNC(SetMenuItemModifier),
    WINLAYER_FUNC(SetMenuItemText),
    WINLAYER_FUNC(EnableMenuItem),
    WINLAYER_FUNC(DeleteMenu),
    WINLAYER_FUNC(CheckMenuItem),
    WINLAYER_FUNC(InsertMenuItem),
    WINLAYER_FUNC(WINLAYER_InsertMenu),
    WINLAYER_FUNC(GetMenuItemInfo),
    WINLAYER_FUNC(SetMenuItemInfo),
    WINLAYER_FUNC(DrawMenuBar),
    WINLAYER_FUNC(WINLAYER_LoadMenu),
    WINLAYER_FUNC(TrackPopupMenu),
    WINLAYER_FUNC(WINLAYER_SetMenuDestination),
    WINLAYER_FUNC(WINLAYER_DuplicateMenu),
    WINLAYER_FUNC(SetMenu),
    WINLAYER_FUNC(GetMenu),
    WINLAYER_FUNC(WINLAYER_GetDefaultWindowMenu),
    WINLAYER_FUNC(WINLAYER_SetDefaultWindowMenu),
    WINLAYER_FUNC(WINLAYER_GetDefaultModalWindowMenu),
    WINLAYER_FUNC(WINLAYER_SetDefaultModalWindowMenu),
    WINLAYER_FUNC(WINLAYER_GetCurrentMenu),
    WINLAYER_FUNC(WINLAYER_SetCurrentMenu),
    WINLAYER_FUNC(WINLAYER_DialogBox),
    WINLAYER_FUNC(WINLAYER_CreateDialog),
    WINLAYER_FUNC(WINLAYER_RegisterCustomControlCreator),
    WINLAYER_FUNC(WINLAYER_UnregisterCustomControlCreator),
    WINLAYER_FUNC(DefWindowProc),
    WINLAYER_FUNC(EndDialog),
    WINLAYER_FUNC(SendMessage),
    WINLAYER_FUNC(WINLAYER_BroadcastMessage),
    WINLAYER_FUNC(PostMessage),
    WINLAYER_FUNC(WINLAYER_MessageQueue_Flush),
    WINLAYER_FUNC(WINLAYER_MessageQueue_Clear),
    WINLAYER_FUNC(WINLAYER_MacKeyToWindowsKey),
    WINLAYER_FUNC(WINLAYER_KeyToASCII),
    WINLAYER_FUNC(GetAsyncKeyState),
    WINLAYER_FUNC(GetCursorPos),
    WINLAYER_FUNC(GetMessagePos),
    WINLAYER_FUNC(WINLAYER_LoadCursor),
    WINLAYER_FUNC(WINLAYER_SetCursor),
    WINLAYER_FUNC(WINLAYER_EnableRightClickEmulate),
    WINLAYER_FUNC(WINLAYER_GetCursor),
    WINLAYER_FUNC(WINLAYER_GetLastSetCursor),
    WINLAYER_FUNC(WINLAYER_IsCursorVisible),
    WINLAYER_FUNC(WINLAYER_ShowCursor),
    WINLAYER_FUNC(WINLAYER_SetCursorPos),
    WINLAYER_FUNC(WINLAYER_GetViewPort),
    WINLAYER_FUNC(OpenClipboard),
    WINLAYER_FUNC(CloseClipboard),
    WINLAYER_FUNC(GetClipboardData),
    WINLAYER_FUNC(EmptyClipboard),
    WINLAYER_FUNC(SetClipboardData),
    WINLAYER_FUNC(RegisterClipboardFormat),
    WINLAYER_FUNC(EnumClipboardFormats),
    WINLAYER_FUNC(GlobalAlloc),
    WINLAYER_FUNC(GlobalLock),
    WINLAYER_FUNC(GlobalSize),
    WINLAYER_FUNC(GlobalUnlock),
    WINLAYER_FUNC(GlobalFree),
    WINLAYER_FUNC(CreateThread),
    WINLAYER_FUNC(CreateEvent),
    WINLAYER_FUNC(CreateEventAsSocket),
    WINLAYER_FUNC(GetCurrentThreadId),
    WINLAYER_FUNC(WaitForSingleObject),
    WINLAYER_FUNC(WaitForAnySocketObject),
    WINLAYER_FUNC(CloseHandle),
    WINLAYER_FUNC(SetThreadPriority),
    WINLAYER_FUNC(SetEvent),
    WINLAYER_FUNC(ResetEvent),
    WINLAYER_FUNC(WINLAYER_EnsureMultithreadedCocoa),
    WINLAYER_FUNC(WINLAYER_InitAutoRelease),
    WINLAYER_FUNC(WINLAYER_QuitAutoRelease),
    WINLAYER_FUNC(WINLAYER_TerminateProcess),
    WINLAYER_FUNC(WINLAYER_CreateProcessIO),
    WINLAYER_FUNC(WINLAYER_ReadWriteProcessIO),
    WINLAYER_FUNC(WINLAYER_CreateProcess),
    WINLAYER_FUNC(WINLAYER_GetProcessExitCode),
    WINLAYER_FUNC(LoadLibraryGlobals),
    WINLAYER_FUNC(LoadLibrary),
    WINLAYER_FUNC(GetProcAddress),
    WINLAYER_FUNC(FreeLibrary),
    WINLAYER_FUNC(WINLAYER_GetBundle),
    WINLAYER_FUNC(WINLAYER_CreateMemContext),
    WINLAYER_FUNC(WINLAYER_DeleteGfxContext),
    WINLAYER_FUNC(WINLAYER_GetCtxGC),
    WINLAYER_FUNC(WINLAYER_GetCtxFrameBuffer),
    WINLAYER_FUNC(WINLAYER_PushClipRegion),
    WINLAYER_FUNC(WINLAYER_SetClipRegion),
    WINLAYER_FUNC(WINLAYER_PopClipRegion),
    WINLAYER_FUNC(CreateFontIndirect),
    WINLAYER_FUNC(CreateFont),
    WINLAYER_FUNC(CreatePen),
    WINLAYER_FUNC(CreateSolidBrush),
    WINLAYER_FUNC(CreatePenAlpha),
    WINLAYER_FUNC(CreateSolidBrushAlpha),
    WINLAYER_FUNC(SelectObject),
    WINLAYER_FUNC(GetStockObject),
    WINLAYER_FUNC(DeleteObject),
    WINLAYER_FUNC(WINLAYER_FillRect),
    WINLAYER_FUNC(Rectangle),
    WINLAYER_FUNC(Ellipse),
    WINLAYER_FUNC(WINLAYER_Polygon),
    WINLAYER_FUNC(MoveToEx),
    WINLAYER_NAMED("LineTo", WINLAYER_LineTo),
    WINLAYER_NAMED("SetPixel", WINLAYER_SetPixel),
    WINLAYER_FUNC(PolyBezierTo),
    WINLAYER_FUNC(WINLAYER_DrawText),
    WINLAYER_FUNC(SetTextColor),
    WINLAYER_FUNC(GetTextColor),
    WINLAYER_FUNC(SetBkColor),
    WINLAYER_FUNC(SetBkMode),
    WINLAYER_FUNC(GetGlyphIndicesW),
    WINLAYER_FUNC(RoundRect),
    WINLAYER_FUNC(PolyPolyline),
    WINLAYER_FUNC(GetTextMetrics),
    WINLAYER_FUNC(GetTextFace),
    WINLAYER_FUNC(GetNSImageFromHICON),
    WINLAYER_FUNC(GetObject),
    WINLAYER_FUNC(CreateIconIndirect),
    WINLAYER_FUNC(LoadNamedImage),
    WINLAYER_FUNC(DrawImageInRect),
    WINLAYER_FUNC(BitBlt),
    WINLAYER_FUNC(StretchBlt),
    WINLAYER_FUNC(WINLAYER_ExtendedAPI),
    WINLAYER_FUNC(GetSysColor),
    WINLAYER_FUNC(CreateBitmap),
    WINLAYER_FUNC(SetOpaque),
    WINLAYER_FUNC(WINLAYER_IsRetinaDC),
    WINLAYER_FUNC(WINLAYER_IsRetinaHWND),
    WINLAYER_FUNC(WINLAYER_SetViewGL),
    WINLAYER_FUNC(WINLAYER_GetViewGL),
    WINLAYER_FUNC(WINLAYER_SetGLContextToView),
    WINLAYER_FUNC(WINLAYER_EnableMetal),
    WINLAYER_FUNC(BeginPaint),
    WINLAYER_FUNC(EndPaint),
    WINLAYER_FUNC(GetDC),
    WINLAYER_FUNC(GetWindowDC),
    WINLAYER_FUNC(ReleaseDC),
    WINLAYER_FUNC(WINLAYER_FlushWindow),
    WINLAYER_FUNC(WINLAYER_FillDialogBackground),
    WINLAYER_FUNC(WINLAYER_CloneGDIObject),
    WINLAYER_FUNC(GetSystemMetrics),
    WINLAYER_FUNC(DragQueryPoint),
    WINLAYER_FUNC(DragFinish),
    WINLAYER_FUNC(DragQueryFile),
    WINLAYER_FUNC(WINLAYER_InitiateDragDrop),
    WINLAYER_FUNC(WINLAYER_InitiateDragDropOfFileList),
    WINLAYER_FUNC(WINLAYER_FinishDragDrop),
    WINLAYER_FUNC(WINLAYER_SetWindowRepre),
    WINLAYER_FUNC(WINLAYER_PostQuitMessage),
    WINLAYER_FUNC(WINLAYER_osx_is_dark_mode),
    WINLAYER_FUNC(WINLAYER_MakeSetCurParms),
    WINLAYER_FUNC(WINLAYER_MakeControl),
    WINLAYER_FUNC(WINLAYER_Menu_AddMenuItem),
    WINLAYER_FUNC(WINLAYER_GenerateMenuFromList),
    WINLAYER_FUNC(WINLAYER_GenerateDialogFromList),
    WINLAYER_FUNC(_controlfp),
    WINLAYER_FUNC(WINLAYER_Internal_PostMessage_Init),
    WINLAYER_FUNC(WINLAYER_LoadCursorFromFile),
    WINLAYER_FUNC(WINLAYER_SetWindowWantRaiseAmt),
    WINLAYER_FUNC(WINLAYER_GetWindowWantRaiseAmt),
    WINLAYER_FUNC(GetTempPath),
    WINLAYER_FUNC(WINLAYER_GenerateGUID),
    WINLAYER_FUNC(AddFontResourceEx),
    WINLAYER_FUNC(WINLAYER_DisableAppNap),
    WINLAYER_FUNC(WINLAYER_DisableAppNapEx),
    WINLAYER_FUNC(WINLAYER_GetOSXVersion),
    WINLAYER_FUNC(WINLAYER_Register_Cursor_Resource),
    WINLAYER_FUNC(WINLAYER_ChooseColor),
    WINLAYER_FUNC(WINLAYER_ChooseFont),
    WINLAYER_FUNC(GetClassName),
    WINLAYER_FUNC(WINLAYER_SetClassName),
    WINLAYER_FUNC(EnumDisplayMonitors),
    WINLAYER_FUNC(GetMonitorInfo),
};

#undef WINLAYER_FUNC
#undef WINLAYER_NAMED

}  // namespace

// Hands out the one table over g_records, built on the first call and kept until the program ends.
// It is returned by reference, so whatever a caller changes through it also affects the look-ups
// of WINLAYERAPI_GetFunc, which goes through the same object. C++ runs the construction once even
// if several threads make the first call together; that guarantee covers the constructor alone and
// not the sorting, which waits for the first look-up.
WinLayerFuncTable& WINLAYER_PublicFuncTable() {
  // The count comes from the array itself, so adding or removing a record needs no second edit.
  // This works because g_records is a true array here; with a pointer std::size would not compile.
  // The records are sorted where they stand, which is why the array is neither const nor local to
  // this function, and why new entries can go at any position. Keep each name to one record,
  // because a look-up returns a single address and a second record under the same name could not
  // be told from the first.
  static WinLayerFuncTable table(g_records, std::size(g_records));
  return table;
}

// Entry point for callers that know the layer's functions by name instead of linking to them. The
// result has two meanings: for a null name it is a number, otherwise it is the outcome of the
// look-up. A caller has to cast a function address back to that function's exact type before
// calling it, as the table stores no signature to check against.
void* WINLAYERAPI_GetFunc(const char* name) {
  // The number travels inside the pointer: 0x100 comes back as an address with the value 256, to
  // be converted to an integer and compared, never called or read through. It is not null, so a
  // plain null test cannot tell it from a function. This return comes before the table is touched,
  // so asking for the version neither builds nor sorts it.
  if (!name) return reinterpret_cast<void*>(kInterfaceVersion);
  // The name looked up is the record's text and not always the C++ identifier: "LineTo" stands for
  // WINLAYER_LineTo, while "WINLAYER_LineTo" itself has no record. The same holds for "SetPixel".
  // The other records carry the identifier as it is written in the list, prefix included, so
  // "WINLAYER_DrawText" is listed but "DrawText" is not.
  return WINLAYER_PublicFuncTable().Find(name);
}

#pragma once
// Focus, enabling, the window hierarchy and searches over it. Main thread only.

#include "windowing/system/winlayer_types.h"

// The focused view (or control) of the active window, its content view when nothing there has
// the focus; null without an active window.
HWND GetFocus();
HWND GetForegroundWindow();
// The same as SetFocus.
void SetForegroundWindow(HWND hwnd);

// enable 0 disables (the focus inside moves to the parent first), -1000 enables without taking
// the focus, any other value enables.
void EnableWindow(HWND hwnd, int enable);
bool IsWindowEnabled(HWND hwnd);
bool IsChild(HWND parent, HWND child);
// A child's parent view; a top-level window's owner.
HWND GetParent(HWND hwnd);
// Moves a view under newParent (a window means its content view):
// - a child view goes last among newParent's children; answers its old parent;
// - a top-level window's content view becomes a child at newParent's origin and its window,
//   with the windows it owns, goes; answers newParent. Refused when newParent lies in one of
//   those owned windows;
// - with newParent null a child view gets a window of its own (its creation style, else 15),
//   owned by the window that last owned it as a top-level window, shown when the view was;
//   answers null, as does a top-level window given no parent.
// Null for what is refused: foreign views, a parent that holds no views or sits inside hwnd.
HWND SetParent(HWND hwnd, HWND newParent);
// cmd 0 first, 1 last, 2 next, 3 previous sibling; 4 owner (a child's parent); 5 first child.
HWND GetWindow(HWND hwnd, int cmd);
BOOL EnumWindows(BOOL (*proc)(HWND, LPARAM), LPARAM lp);
// Depth-first, parent before children; false when proc stopped the walk.
BOOL EnumChildWindows(HWND hwnd, BOOL (*proc)(HWND, LPARAM), LPARAM lp);
// With a parent: its children after after, by text and class name ("Static" also finds any
// label); without: top-level windows by title (required) and content class name.
HWND FindWindowEx(HWND parent, HWND after, const char* className, const char* title);
bool IsEquivalentTextView(HWND a, HWND b);
// The handle itself: a control's record is already its outermost view.
HWND WINLAYER_NavigateUpScrollClipViews(HWND hwnd);

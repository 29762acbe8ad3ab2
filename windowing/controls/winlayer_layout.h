#pragma once
// The dialog-layout parameters the control makers read between WINLAYER_MakeSetCurParms and the
// end of a dialog's creation, and the label filter that drops '&' markers. Main thread only.

#include <string>

#include "windowing/system/winlayer_types.h"

// The view that receives the controls made next (null when none was given).
HWND WINLAYER_Internal_MakeOwner();
bool WINLAYER_Internal_SizeToFits();
// The scale that picks control fonts: the x scale, or the owner's dialog scale when it is 1.
double WINLAYER_Internal_FontScale();
bool WINLAYER_Internal_NoSmallFont();

// After a maker that honours auto-right placed (and perhaps resized) its control: the control's
// right edge, so that the next control on the same line moves right by as much as it grew.
void WINLAYER_Internal_AutoRightPlaced(int frameRight);

// The radio group of a radio button made now: a new group unless the button continues the one
// before it (no group-start style and the owner's last view a radio button that starts none).
int WINLAYER_Internal_RadioGroupFor(bool startsGroup, bool followsGroupMember);

// A label without its '&' markers ("&&" gives '&'); changed labels are remembered until the next
// WINLAYER_MakeSetCurParms with an owner (at most 257, oldest forgotten first).
std::string WINLAYER_Internal_FilterPrefix(const char* label);
// As above, malloc'd (free() it); null for null.
char* WINLAYER_CStringToCFString_FilterPrefix(const char* label);
// The label as given of a remembered filtered label, or null.
const char* WINLAYER_GetRecentPrefixRemoval(const char* filtered);

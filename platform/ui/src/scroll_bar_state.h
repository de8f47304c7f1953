// Internal: the standard scroll bars of windows, child windows of class "SCROLLBAR" with ids
// of their own.
#pragma once

#include "control_common.h"

namespace zep::ui {

inline constexpr LONG_PTR kVerticalBarId = -0x5342;   // "SB"
inline constexpr LONG_PTR kHorizontalBarId = -0x5343;
inline bool IsStandardBarId(LONG_PTR id) { return id == kVerticalBarId || id == kHorizontalBarId; }

// A standard bar window that is going away.
void ForgetStandardBar(HWND bar);

}  // namespace zep::ui

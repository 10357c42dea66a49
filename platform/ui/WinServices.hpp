// Window services called directly by number and handle: timers and the mouse
// pointer.
#pragma once

using HAB = unsigned long;
using HWND = unsigned long;
using HPOINTER = unsigned long;

inline constexpr HWND HWND_DESKTOP = 1;

inline constexpr unsigned long WM_TIMER = 0x0024;
inline constexpr unsigned long WM_MOUSEMOVE = 0x0070;

// Starts (or restarts) timer idTimer of window hwnd: every timeoutMs
// milliseconds the window's handlers get kMsgTimer with the timer id as first
// parameter. Answers idTimer, or 0 when hwnd names no window.
unsigned long WinStartTimer(HAB hab, HWND hwnd, unsigned long idTimer, unsigned long timeoutMs);
// Answers false when no such timer runs.
bool WinStopTimer(HAB hab, HWND hwnd, unsigned long idTimer);
// Makes pointer the current mouse pointer (hwndDesktop must be HWND_DESKTOP).
// Pointer handles come from ISystemPointerHandle. Answers false for a pointer
// the desktop does not know.
bool WinSetPointer(HWND hwndDesktop, HPOINTER pointer);
// The pointer last set.
HPOINTER WinQueryPointer(HWND hwndDesktop);

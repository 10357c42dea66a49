// Basic types shared by every header of the window class library.
#pragma once

// The library's truth type: handler operations answer true when they have
// handled an event.
using Boolean = bool;

class IWindow;
class IFrameWindow;
class IEvent;
class IException;

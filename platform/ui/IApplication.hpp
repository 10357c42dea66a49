// The application object and its message loop.
#pragma once

#include "ui/IResourceLibrary.hpp"

#include <string>
#include <vector>

class ICurrentApplication {
public:
    // The command line; no option is interpreted, neither here nor by the
    // toolkit, which is handed argument 0 alone (its environment variables,
    // QT_QPA_PLATFORM and the rest, still apply). Call it before any window
    // is created, so that the program's name is the one its messages use.
    //
    // The first window opens the display. When there is none (no DISPLAY and
    // no WAYLAND_DISPLAY) or it cannot be opened, the process ends with status
    // 1 after one line on stderr, such as `prog: cannot open display ":5"`.
    ICurrentApplication& setArgs(int argc, char** argv);
    int argc() const { return static_cast<int>(args_.size()); }
    const std::string& argv(int index) const { return args_.at(static_cast<size_t>(index)); }

    // Runs the message loop until Close on a frame (not a modal one) or
    // exitLoop() ends it. An exception that the exception function did not
    // handle comes out of here.
    void run();
    // Ends the innermost running loop of run() (not modal loops).
    void exitLoop();
    // Ends the process at once with status 0: stdout and stderr are flushed,
    // then std::_Exit(0); no window is closed first and no static object is
    // destroyed.
    [[noreturn]] void exit();

    IResourceLibrary& userResourceLibrary() { return userLib_; }

private:
    friend class IApplication;
    ICurrentApplication() = default;
    std::vector<std::string> args_;
    IResourceLibrary userLib_;
};

class IApplication {
public:
    static ICurrentApplication& current();
};

// The application object and its message loop.
#pragma once

#include "ui/IResourceLibrary.hpp"

#include <string>
#include <vector>

class ICurrentApplication {
public:
    // The command line; no option is interpreted. Call it before any window
    // is created so the window system sees it too.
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

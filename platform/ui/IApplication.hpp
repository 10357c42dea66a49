// The application object and its message loop.
#pragma once

#include "ui/IResourceLibrary.hpp"

#include <string>
#include <vector>

// What the library must know of the program it serves; the program hands it
// to the application object at start (setProgram), before any window, help
// window or profile is made. The library names no program of its own.
struct IProgramIdentity {
    // The program's name in messages about its files ("not a KORVELIN help file").
    std::string name{};
    // The user profile, below the configuration home ("korvelin/user.ini"): IProfile.
    std::string profileName{};
    // Where the program's help is installed: in full ("/usr/share/korvelin")
    // and below an install prefix ("share/korvelin"); see korv::help::installedHelpDirs.
    std::string helpDir{};
    std::string helpDirInPrefix{};
    // The directive that begins each of its help files (".korvhelp").
    std::string helpSignature{};
    // The gettext text domain in which the program's texts, those of its
    // resources among them, and the library's own are looked up ("korvelin");
    // the program binds it to its catalogs. None: every text as written.
    std::string textDomain{};
};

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
    // A modal frame or a message box runs its loop: the user is answering
    // it, and what it asks about should not change meanwhile (work a timer
    // started can wait until it is answered).
    bool inModalLoop() const;
    // Ends the process at once with status 0: stdout and stderr are flushed,
    // then std::_Exit(0); no window is closed first and no static object is
    // destroyed.
    [[noreturn]] void exit();

    ICurrentApplication& setProgram(IProgramIdentity program);
    const IProgramIdentity& program() const { return program_; }

    IResourceLibrary& userResourceLibrary() { return userLib_; }

private:
    friend class IApplication;
    ICurrentApplication() = default;
    std::vector<std::string> args_;
    IProgramIdentity program_;
    IResourceLibrary userLib_;
};

class IApplication {
public:
    static ICurrentApplication& current();
};

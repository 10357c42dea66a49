// What the tests of the program's windows share: a fake process source with a
// standard snapshot, the fixture that keeps the desktop, the help path and the
// user profile out of them, and the lookup of a panel's controls.
#pragma once

#include "ProcessInfo.hpp"
#include "korvdialog.hpp"
#include "korvelin.h"
#include "korvelin.hpp"
#include "pi_dialog.hpp"

#include "../common/PkexecStandIn.hpp"
#include "../common/TempDir.hpp"

#include "os/AdminEnd.hpp"
#include "os/fake/FakeProcessSource.hpp"
#include "ui/IApplication.hpp"
#include "ui/IButton.hpp"
#include "ui/IClipboard.hpp"
#include "ui/IEntryField.hpp"
#include "ui/IException.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IListBox.hpp"
#include "ui/IPointerHandle.hpp"
#include "ui/WinServices.hpp"
#include "ui/help/HelpSearch.hpp"
#include "ui/help/IHelpWindow.hpp"
#include "ui/testing/UiTesting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
namespace uitest = korv::uitest;
using korv::os::FakeProcessSource;
using Lines = std::vector<std::string>;

namespace korv::test {

inline FakeProcessSource& fake() {
    static FakeProcessSource f;
    return f;
}

inline void standardSnapshot() {
    FakeProcessSource& f = fake();
    f.clear();
    f.kills.clear();
    f.killSignals.clear();
    f.setKillResult(korv::os::killSuccess);
    f.addProcess(1, 0, "/sbin/init");
    f.addProcess(17, 1, "/bin/sh");
    FakeProcessSource::Process edit{
        70023, 17, "/usr/bin/edit", std::uint16_t{120}, {{1, 70023, 120}, {2, 70024, 139}}, 0};
    edit.cpuTime = 1234;              // clock ticks: 12.34 s at 100 a second
    edit.residentBytes = 1288490189;  // 1.2 GiB
    edit.privateBytes = 300ULL << 20; // 300 MiB
    f.addProcess(edit);
    f.addProcess(400000, 0, "/usr/bin/sleep");
    f.addModule("/usr/bin/edit", {"/lib/x86_64-linux-gnu/libc.so.6"});
}

// A process with one thread at priority 120, started at `start` (clock ticks
// after boot, as the snapshot takes it); its program "/usr/bin/p<pid>" unless
// named.
inline void addStarted(std::uint32_t pid, std::uint32_t parent, std::uint64_t start,
                       std::string module = {}) {
    FakeProcessSource::Process p;
    p.pid = pid;
    p.parentPid = parent;
    p.module = module.empty() ? "/usr/bin/p" + std::to_string(pid) : std::move(module);
    p.priority = 120;
    p.threads = {{1, pid, 120}};
    p.startTime = start;
    fake().addProcess(p);
}

inline Lines tableNames() {
    Lines out;
    for (int i = 0; i < PI_Info.GetNumber(); ++i) {
        out.emplace_back(PI_Info.ProcName(i));
    }
    return out;
}

template <class T> T& child(IWindow& parent, unsigned long id) {
    auto* w = dynamic_cast<T*>(uitest::findChild(parent, id));
    if (w == nullptr) {
        throw std::runtime_error("no child " + std::to_string(id));
    }
    return *w;
}

class Env {
public:
    Env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~Env() {
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Runs in a directory and with a HELP path where no help file is found, and
// with no user profile, so nothing outside the test shapes the windows.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        IApplication::current().setProgram(KorvelinProgram());
        uitest::init();
        uitest::setSystemFontMetrics(6, 16);
        uitest::setDesktopSize(ISize(1024, 768));
        standardSnapshot();
        PI_Info.SetSource(fake());
        oldCwd_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override {
        fs::current_path(oldCwd_);
        uitest::setWorkArea(IRectangle());
    }

    TempDir dir_;
    Env help_{"HELP", nullptr};
    Env profile_{"USER_INI", "/nonexistent/user.ini"};
    uitest::MessageBoxAnswers boxes_;
    fs::path oldCwd_;
};

// A frame to hold a panel on its own.
inline IFrameWindow* hostFrame() {
    return new IFrameWindow(IResourceId(9999), IWindow::desktopWindow(), nullptr, IRectangle(),
                            IFrameWindow::titleBar);
}

} // namespace korv::test

// Common set-up of the window tests: a 1024 x 768 desktop, "System
// Proportional" at 6 x 16 pixels, no exception function.
#pragma once

#include "TestBundle.hpp"
#include "ui/IEvent.hpp"
#include "ui/IFont.hpp"
#include "ui/IWindow.hpp"
#include "ui/testing/UiTesting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The tests' expected pixel numbers rest on the desktop size and font metrics set here, so
// changing either means recomputing them. SetUp runs before each test and sets them anew.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        korv::uitest::init();
        korv::uitest::setDesktopSize(ISize(1024, 768));
        korv::uitest::setSystemFontMetrics(6, 16);
        IWindow::setExceptionFunction(nullptr);
    }
    void TearDown() override {
        // The function is dropped before the pending events run, so one installed by a test cannot
        // be called after that test's locals are gone.
        IWindow::setExceptionFunction(nullptr);
        korv::uitest::processEvents();
    }
};

// The dialog-unit conversion the panels use: x * W / 4, y * H / 8.
inline IRectangle dialogRect(long x1, long y1, long x2, long y2) {
    // Reads the metrics that SetUp sets. With 6 and 16, dialogRect(51, 97, 91, 111) gives 51 * 6 /
    // 4 = 76, 97 * 16 / 8 = 194, 136 and 222.
    const IFont font("System Proportional", 0);
    const unsigned long w = font.avgCharWidth();
    const unsigned long h = font.maxCharHeight();
    const auto cx = [&](long x) {
        // Multiplies first, as 6 / 4 alone would already be cut to 1. The coordinate must not be
        // negative, or the unsigned cast would make it huge.
        return static_cast<long>(static_cast<unsigned long>(x) * w / 4);
    };
    const auto cy = [&](long y) {
        return static_cast<long>(static_cast<unsigned long>(y) * h / 8);
    };
    return IRectangle(cx(x1), cy(y1), cx(x2), cy(y2));
}

// A command handler that logs what it sees and answers as told.
#include "ui/ICommandHandler.hpp"
#include "ui/ISelectHandler.hpp"

// The log is held by reference, so several handlers can write to one vector and show their order;
// it must outlive them. Entries read name:id:source, or name:sys:id for system commands.
struct LoggingCommands : ICommandHandler {
    LoggingCommands(std::string n, std::vector<std::string>& l, bool a = true)
        : name(std::move(n)), log(l), answer(a) {}
    Boolean command(ICommandEvent& e) override {
        log.push_back(name + ":" + std::to_string(e.commandId()) + ":" +
                      std::to_string(static_cast<int>(e.source())));
        return answer;
    }
    Boolean systemCommand(ICommandEvent& e) override {
        log.push_back(name + ":sys:" + std::to_string(e.commandId()));
        return sysAnswer;
    }
    std::string name;
    std::vector<std::string>& log;
    bool answer;
    // Not set by the constructor: system commands are answered with false unless a test assigns
    // this, while ordinary ones get true by default.
    bool sysAnswer = false;
};

struct LoggingSelections : ISelectHandler {
    explicit LoggingSelections(std::vector<std::string>& l) : log(l) {}
    Boolean selected(IControlEvent& e) override {
        log.push_back("selected:" + std::to_string(e.controlId()));
        return true;
    }
    Boolean enter(IControlEvent& e) override {
        log.push_back("enter:" + std::to_string(e.controlId()));
        return true;
    }
    std::vector<std::string>& log;
};

// Any event, logged by message id and first parameter.
#include "ui/IHandler.hpp"
// Both vectors grow together, so the same index in seen and points means the same event. Events
// with another id are answered with false and leave no trace.
struct EventLog : IHandler {
    struct Entry {
        unsigned long msg;
        unsigned long p1;
        IWindow* window;
    };
    explicit EventLog(unsigned long only) : only_(only) {}
    Boolean dispatchHandlerEvent(IEvent& e) override {
        if (e.eventId() != only_) {
            return false;
        }
        seen.push_back({e.eventId(), e.parameter1().asUnsignedLong(), e.window()});
        points.emplace_back(e.parameter2().number1(), e.parameter2().number2());
        return answer;
    }
    std::vector<Entry> seen;
    std::vector<IPoint> points; // the second parameter as a point (kMsgContextMenu)
    bool answer = true;

private:
    unsigned long only_;
};

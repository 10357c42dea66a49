// The thread that owns the message queue. The program runs on one thread.
#pragma once

#include "ui/WinServices.hpp"

class IAnchorBlockHandle {
public:
    constexpr IAnchorBlockHandle(HAB hab = 0) : v_(hab) {}
    constexpr operator HAB() const { return v_; }

private:
    HAB v_;
};

class ICurrentThread {
public:
    // The anchor block the window services take (always valid, never 0).
    IAnchorBlockHandle anchorBlock() const { return IAnchorBlockHandle(1); }
};

class IThread {
public:
    static ICurrentThread& current();
};

// Mouse pointers.
#pragma once

#include "ui/WinServices.hpp"

// Converts implicitly from and to HPOINTER, so a handle can go straight to WinSetPointer.
class IPointerHandle {
public:
    constexpr IPointerHandle(HPOINTER pointer = 0) : v_(pointer) {}
    virtual ~IPointerHandle() = default;
    IPointerHandle(const IPointerHandle&) = default;
    IPointerHandle& operator=(const IPointerHandle&) = default;
    constexpr operator HPOINTER() const { return v_; }
    constexpr HPOINTER asUnsigned() const { return v_; }

private:
    // A default-constructed handle holds 0, the arrow. ISystemPointerHandle adds no data of its
    // own, so copying one into a plain IPointerHandle loses nothing.
    HPOINTER v_;
};

// The desktop's own pointers by identifier: 0 is the arrow.
class ISystemPointerHandle : public IPointerHandle {
public:
    enum Identifier {
        arrow = 0,
        text = 1,
        wait = 2,
        move = 3,
        sizeNWSE = 4,
        sizeNESW = 5,
        sizeWE = 6,
        sizeNS = 7,
        illegal = 8
    };
    explicit ISystemPointerHandle(Identifier id);
    explicit ISystemPointerHandle(unsigned long id);
};

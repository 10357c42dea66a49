// A small hand-made resource bundle for the window tests.
#pragma once

#include "ui/IResourceLibrary.hpp"

namespace uitest_data {

// Strings 1002 (bundle 63) and 10010 to 10012 (bundle 626); menu, accelerator
// table and icon 1002.
const korv::res::Bundle& bundle();
IResourceLibrary library();

inline constexpr unsigned long kFrameId = 1002;

} // namespace uitest_data

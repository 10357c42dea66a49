// XPM images: an icon whose masks and pixels match its size, or a diagnostic.
#include "korvrc/Parser.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const korv::rc::XpmResult r =
        korv::rc::parseXpm(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.xpm");
    if (r.icon) {
        const std::size_t rowBytes = (r.icon->width + 7) / 8;
        if (r.icon->pixels.size() != std::size_t(r.icon->width) * r.icon->height ||
            r.icon->andMask.size() != rowBytes * r.icon->height ||
            r.icon->xorMask.size() != rowBytes * r.icon->height) {
            __builtin_trap();
        }
    } else if (!r.error) {
        __builtin_trap();
    }
    return 0;
}

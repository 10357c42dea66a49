// Feeds arbitrary text to the ld.so.conf parser and, as a DT_RUNPATH value,
// to the search-path expansion.
#include "os/elf/LdConf.hpp"
#include "os/elf/SearchPath.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korv::os::elf;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const LdConfLine& line : parseLdConf(text)) {
        if (line.text.empty() || line.text.find('\n') != std::string::npos) {
            __builtin_trap();
        }
    }
    DynamicTokens tokens{originOf(text), "lib/x86_64-linux-gnu", "x86_64"};
    for (const std::string& dir : expandSearchPath(text, tokens)) {
        if (dir.empty() || dir.front() != '/') {
            __builtin_trap();
        }
    }
    return 0;
}

// Feeds arbitrary bytes to the ELF reader as a whole file.
#include "os/elf/ElfReader.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korv::os::elf;
    SpanSource file({data, size});
    ElfIdentity id;
    readElfIdentity(file, id);
    ElfDynamicInfo info;
    if (readElfDynamic(file, info) == ElfError::none) {
        // What was read must respect the limits the reader promises.
        if (info.needed.size() > kMaxNeededEntries) {
            __builtin_trap();
        }
        for (const auto& n : info.needed) {
            if (n.empty() || n.size() > kMaxStringLength) {
                __builtin_trap();
            }
        }
    }
    return 0;
}

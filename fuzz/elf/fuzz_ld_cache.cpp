// Feeds arbitrary bytes to the ld.so.cache reader as a whole cache file.
#include "os/elf/LdCache.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korv::os::elf;
    std::vector<LdCacheEntry> entries;
    LdCacheError error = parseLdCache({data, size}, entries);
    if (error != LdCacheError::none && !entries.empty()) {
        __builtin_trap(); // a refused cache must leave nothing behind
    }
    ElfIdentity program;
    program.elfClass = ElfClass::elf64;
    program.machine = kEmX86_64;
    for (const LdCacheEntry& e : entries) {
        ldCacheFlagsMatch(e.flags, program);
    }
    return 0;
}

// Feeds arbitrary bytes to the /proc/[pid]/stat and statm parsers. Besides the
// sanitizers, it checks what an accepted record promises: the name is a view
// into the input, enclosed by the first '(' and the last ')'; a statm record's
// shared pages are among its resident ones.
#include "os/linux/ProcStat.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    if (const auto m = korv::os::linux_proc::parseStatm(in); m && m->shared > m->resident) {
        std::abort();
    }
    const auto f = korv::os::linux_proc::parseStat(in);
    if (!f) {
        return 0;
    }
    const std::size_t open = in.find('(');
    const std::size_t close = in.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || f->pid == 0 ||
        f->comm.data() != in.data() + open + 1 || f->comm.size() != close - open - 1) {
        std::abort();
    }
    if (korv::os::linux_proc::kernelPriority(f->priority) > 139) {
        std::abort();
    }
    return 0;
}

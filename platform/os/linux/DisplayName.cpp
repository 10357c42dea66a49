#include "os/linux/DisplayName.hpp"

namespace korv::os::linux_proc {

std::string DisplayName::text() const {
    return prefix + std::string(raw) + suffix;
}

// Kernel threads are known by their flag: some kernels give them an exe link
// that names nothing useful, and a user process whose exe is refused must not
// look like one. The target of exe names the program file, " (deleted)"
// included when the file was removed or replaced after the process started;
// where exe is refused (another user's process) or absent, argv[0] tells the
// path when the program was started by one. Both argv[0] and the command name
// are chosen by the process itself (a python can call itself "/usr/sbin/sshd"
// or "kworker/0:1"), so such names are marked and never matched against the
// module record of a real program file.
DisplayName displayName(const NameFacts& f) {
    if (f.accessDenied) {
        // The process exists, nothing of it is readable.
        return {DisplayName::accessDenied, "access denied", "<", ">"};
    }
    if (f.unreadable) {
        // The process exists, and reading it failed for a reason of this
        // machine's (EMFILE, ENFILE, ENOMEM) rather than its owner's will.
        return {DisplayName::unreadable, "unreadable", "<", ">"};
    }
    if (f.kernelThread) {
        return {DisplayName::kernelThread, f.comm, "[", "]"};
    }
    if (f.zombie) {
        // Its exe link went with its memory; only the name it chose is left.
        return {DisplayName::zombie, f.comm, kChosenMark, " <defunct>"};
    }
    if (f.exe && !f.exe->empty()) {
        return {DisplayName::exe, *f.exe, "", ""};
    }
    if (f.cmdline) {
        const std::size_t nul = f.cmdline->find('\0');
        // A command line that fills the buffer without a NUL may have been cut.
        if (nul != std::string_view::npos || !f.cmdlineCut) {
            const std::string_view argv0 = f.cmdline->substr(0, nul);
            if (!argv0.empty() && argv0.front() == '/') {
                return {DisplayName::argv0, argv0, kChosenMark, ""};
            }
        }
    }
    return {DisplayName::command, f.comm, kChosenMark, ""};
}

} // namespace korv::os::linux_proc

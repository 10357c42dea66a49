// korvelin-probe: looks at program files, their roots and their libraries for
// the scan of korvelin and korvelin-snapshot, which start it and talk to it
// over descriptor 3. That work asks the file systems the programs lie on; a
// file system that stops answering holds the asking thread in the kernel,
// where nothing can end it. Here only this helper waits: the scan gives each
// answer a deadline and leaves a helper that misses it behind.
//
//   korvelin-probe --proc ROOT [--ld-cache PATH] [--ld-conf PATH] [--lib TOKEN]
//                  [--platform TOKEN] [--dir DIR]...
//
// It is installed in libexec/korvelin, not on PATH; it reads nothing from its
// environment.
#include "os/linux/ProbeServer.hpp"

int main(int argc, char** argv) {
    return korv::os::linux_proc::probeMain(argc, argv);
}

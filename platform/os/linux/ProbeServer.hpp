// The helper's side of the socket (korvelin-probe): reads requests, looks,
// answers, one at a time, until the socket closes.
#pragma once

namespace korv::os::linux_proc {

class ProbeWork;

// Serves requests on `fd` until the other side closes it (0) or sends what
// is not a request (2).
int serveProbe(int fd, ProbeWork& look);

// The helper's main: `korvelin-probe --proc ROOT [--ld-cache P] [--ld-conf P]
// [--lib T] [--platform T] [--dir D]...`, its socket on descriptor 3.
int probeMain(int argc, char** argv);

} // namespace korv::os::linux_proc

/*
 * Serves the helper's end of the socket as a plain loop: read a 4-byte length, read the body,
 * decode it, have ProbeWork do the look, send the framed answer. probeMain turns the command line
 * into one ProbeWork and hands it to serveProbe, so what that object holds carries over from one
 * request to the next. Requests are handled strictly in order on a single thread, and a look that
 * blocks holds up all that follow.
 */
#include "os/linux/ProbeServer.hpp"

#include "os/linux/ProbeWire.hpp"
#include "os/linux/ProbeWork.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>

namespace korv::os::linux_proc {

namespace {

// End of file and a read error both give false, even midway through the n bytes, so a frame cut
// short is dropped and never decoded.
bool readAll(int fd, char* buf, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::read(fd, buf, n);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        buf += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a scan that gave up on us closed its end; that ends
        // this helper through the status below, not through SIGPIPE.
        const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

} // namespace

int serveProbe(int fd, ProbeWork& look) {
    std::string body;
    for (;;) {
        unsigned char head[4];
        if (!readAll(fd, reinterpret_cast<char*>(head), sizeof head)) {
            return 0;
        }
        const std::optional<std::uint32_t> n = probe::frameLength(head);
        if (!n) {
            // Once a length is refused there is no telling where the next frame starts, so the
            // stream is given up.
            return 2;
        }
        body.resize(*n);
        if (!readAll(fd, body.data(), body.size())) {
            return 0;
        }
        const std::optional<probe::Request> q = probe::decodeRequest(body);
        if (!q) {
            return 2;
        }
        probe::Answer a;
        switch (q->op) {
        case probe::Op::beginSnapshot:
            look.beginSnapshot();
            continue; // no answer
        case probe::Op::identify:
            a = look.identify(q->pid, q->startTime);
            break;
        case probe::Op::libraries:
            a = look.libraries(q->pid, q->startTime);
            break;
        case probe::Op::loaderStamp:
            a.stamp = look.loaderStamp();
            break;
        }
        // Set after the switch because identify and libraries replace the whole answer; a number
        // stored earlier would be lost.
        a.seq = q->seq;
        if (!writeAll(fd, probe::frame(probe::encode(a)))) {
            return 0;
        }
    }
}

int probeMain(int argc, char** argv) {
    std::string procRoot = "/proc";
    elf::ResolverConfig config;
    // Takes options in pairs, and i + 1 < argc keeps the value inside argv. With argc 4 the loop
    // handles arguments 1 and 2 and leaves 3 over, which the parity check below refuses.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--proc") {
            procRoot = value;
        } else if (option == "--ld-cache") {
            config.ldCachePath = value;
        } else if (option == "--ld-conf") {
            config.ldConfPath = value;
        } else if (option == "--lib") {
            config.libToken = value;
        } else if (option == "--platform") {
            config.platformToken = value;
        } else if (option == "--dir") {
            config.defaultDirs.emplace_back(value);
        } else {
            return 2;
        }
    }
    if (argc % 2 == 0) {
        return 2; // an option without its value
    }
    // The scan's socket; nothing else of the scan's is open here.
    constexpr int kSocket = 3;
    ProbeWork look(std::move(procRoot), std::move(config));
    return serveProbe(kSocket, look);
}

} // namespace korv::os::linux_proc

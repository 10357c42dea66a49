// Tests and benchmarks do not lie beside korvelin-probe, as the programs of
// the build tree do: each that scans through the /proc source links this
// file, which names the helper the build made before anything runs.
#if __has_include("os/linux/ProbeClient.hpp")
#include "os/linux/ProbeClient.hpp"

namespace {

const bool kProbeNamed = [] {
    korv::os::linux_proc::setProbeProgram(KORV_PROBE_PATH);
    return true;
}();

} // namespace
#endif

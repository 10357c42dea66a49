# The pieces of the window scripts that run beside a FUSE file system that
# stops answering (fuse_e2e.sh, deadline_e2e.sh), sourced after lib.sh and
# fuse_lib.sh. They use $work and $fuse_work.

# What both do first: the tools they need, the file system, the X server and
# its window manager, and the cleanup of all of them.
fuse_window_prepare() {
    command -v openbox >/dev/null || skip "openbox is not installed"
    e2e_need_atspi
    fuse_prepare
    e2e_prepare
    trap all_cleanup EXIT
    e2e_window_manager
    main_title="Halvane - KORVELIN v1.2"
}
all_cleanup() {
    # Open the gate first: a process blocked in the file system cannot be
    # killed before it answers.
    touch "$fuse_work/answer" "$work/stop" 2>/dev/null || true
    local init
    init=$(ns_init || true)
    [ -n "$init" ] && kill -KILL "$init" 2>/dev/null || true
    e2e_cleanup
    fuse_cleanup
}

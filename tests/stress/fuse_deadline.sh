#!/usr/bin/env bash
# Behind the mount check, the look at a program file has a deadline. Each
# set-up below passes the check (its maps show a device whose file system
# always answers) and then touches a FUSE file system that does not answer:
#   1. a program run from a FUSE mount laid over its own directory, with the
#      local file of that name mapped below it (maps name both);
#   2. a program on an overlay whose lower layer is the FUSE mount;
#   3. a program on an ext4 image, read through a loop device, whose image
#      file lies on the FUSE mount: the look at its $ORIGIN/lib waits;
#   4. an exe link that leads elsewhere than the maps said (the process ran
#      another program between the check and the look), in a /proc tree.
# korvelin-snapshot, --details and --json end, list the process by its exe
# link, and say why its modules are not known. Every run is watched, so that
# a hang fails the test. Exit status 77 means skipped.
set -uo pipefail
snapshot=$(readlink -f "${1:?usage: fuse_deadline.sh path/to/korvelin-snapshot path/to/stress_helper}")
helper=$(readlink -f "${2:?usage: fuse_deadline.sh path/to/korvelin-snapshot path/to/stress_helper}")
. "$(dirname "$0")/fuse_lib.sh"

# Before the mount: the helper is served as "prog", and the local file it
# maps lies under the mount point by the same name; an ext4 image with the
# helper in bin/ and a lib directory beside it is served as "disk.img".
fuse_before_mount() {
    cp "$helper" "$fuse_work/serve/prog"
    cp "$(command -v sleep)" "$fuse_mnt/prog"
    exec 7<"$fuse_mnt/prog"
    if command -v mkfs.ext4 >/dev/null; then
        mkdir -p "$fuse_work/image/bin" "$fuse_work/image/lib"
        cp "$helper" "$fuse_work/image/bin/prog"
        for n in $(seq 40); do echo "$n" >"$fuse_work/image/lib/file$n"; done
        mkfs.ext4 -q -d "$fuse_work/image" "$fuse_work/serve/disk.img" 8M 2>/dev/null ||
            rm -f "$fuse_work/serve/disk.img"
    fi
}
fuse_prepare
ovl=$fuse_work/ovl
img=$fuse_work/img
loop=
deadline_cleanup() {
    touch "$fuse_work/answer" 2>/dev/null || true
    umount -l "$ovl" 2>/dev/null || true
    umount -l "$img" 2>/dev/null || true
    [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null || true
    fuse_cleanup
}
trap deadline_cleanup EXIT

links_to() { [ "$(readlink "$1")" = "$2" ]; }
started() { # pid, its program's path
    fuse_pids+=($1)
    fuse_until 10 links_to "/proc/$1/exe" "$2" || { echo "FAIL: $2 did not start"; exit 1; }
}

# 1: the helper from FUSE, with the local file under the mount (descriptor
# 7, opened before the mount) mapped below its own program.
"$fuse_mnt/prog" map 7 >/dev/null &
over=$!
exec 7<&-
started $over "$fuse_mnt/prog"
fuse_until 10 grep -q "^00010000-.* $fuse_mnt/prog\$" "/proc/$over/maps" ||
    { echo "FAIL: the local file is not mapped below the program"; cat "/proc/$over/maps"; exit 1; }

# 2: an overlay whose only lower layer is the FUSE mount.
cases="1:$over"
mkdir -p "$ovl" "$fuse_work/upper" "$fuse_work/ovlwork"
if mount -t overlay overlay -o "lowerdir=$fuse_mnt,upperdir=$fuse_work/upper,workdir=$fuse_work/ovlwork" "$ovl" 2>/dev/null; then
    "$ovl/prog" map 9 9</dev/zero >/dev/null &
    layered=$!
    started $layered "$ovl/prog"
    cases="$cases 2:$layered"
else
    echo "skip (2): no overlay mounts here"
fi

# 3: an ext4 image through a loop device, its image file on the FUSE mount.
if [ -e "$fuse_work/serve/disk.img" ] && loop=$(losetup -f --show -r "$fuse_mnt/disk.img" 2>/dev/null); then
    mkdir -p "$img"
    mount -o ro "$loop" "$img" || { echo "FAIL: the image did not mount"; exit 1; }
    "$img/bin/prog" map 9 9</dev/zero >/dev/null &
    imaged=$!
    started $imaged "$img/bin/prog"
    # The loop device reads ahead, so the directory's blocks may be cached
    # already: the clean pages go (the program's own text stays mapped), and
    # the look at its lib directory must ask the image file.
    if sync && echo 1 2>/dev/null >/proc/sys/vm/drop_caches; then
        cases="$cases 3:$imaged"
    else
        echo "skip (3): the page cache cannot be dropped here"
    fi
else
    loop=
    echo "skip (3): no loop device or no mkfs.ext4 here"
fi

# 4: a /proc tree whose process shows a local program in its maps while its
# exe link leads to the FUSE file.
tree=$fuse_work/proc
mkdir -p "$tree/self" "$tree/400"
cp /proc/self/mountinfo "$tree/self/mountinfo"
printf '400 (raced) S 1 400 400 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 4000 1 1 1 1 1\n' >"$tree/400/stat"
local_dev=$(stat -c '%D' /bin/sleep)
printf '10000-20000 r-xp 00000000 %02x:%02x 1312        %s\n' \
    $((0x$local_dev >> 8)) $((0x$local_dev & 0xff)) "$fuse_mnt/prog" >"$tree/400/maps"
ln -s "$fuse_mnt/prog" "$tree/400/exe"
ln -s / "$tree/400/root"

fuse_hang

# Generous limits: they tell a hang from a slow machine, they time nothing.
said="its program file did not answer|lies on a fuse file system, which is not read because it may not answer"
check() { # what, pid, extra arguments of korvelin-snapshot
    local what=$1 pid=$2
    shift 2
    fuse_run 20 "$snapshot" "$@" --details
    [ "$fuse_rc" = 0 ] || { echo "FAIL ($what): korvelin-snapshot --details ended with $fuse_rc: $(cat "$fuse_work/out")"; exit 1; }
    local block
    block=$(grep -A40 "^Process ID : $pid\$" "$fuse_work/out")
    [ -n "$block" ] || { echo "FAIL ($what): process $pid is not in the details"; exit 1; }
    if ! grep -Eiq "$said" <<<"$block"; then
        # The image's blocks may come from the cache all the same (the
        # loop device reads ahead): then nothing waited, and nothing is
        # proved either way, but nothing hung.
        if [ "$what" = "set-up 3" ] && grep -q "^  /" <<<"$block"; then
            echo "skip (3): its lib directory was read from the cache"
            return 0
        fi
        echo "FAIL ($what): its details do not say why its modules are not known:"; echo "$block"; exit 1
    fi
    fuse_run 20 "$snapshot" "$@" --json
    [ "$fuse_rc" = 0 ] || { echo "FAIL ($what): korvelin-snapshot --json ended with $fuse_rc"; exit 1; }
    fuse_json_says "$fuse_work/out" "$pid" "$said" || exit 1
    echo "ok ($what)"
}
for c in $cases; do
    check "set-up ${c%%:*}" "${c#*:}"
done
check "set-up 4" 400 --proc "$tree"
exit 0

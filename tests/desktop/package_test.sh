#!/usr/bin/env bash
# The Debian package as `make package` builds it (Release, no tests, /usr):
# lintian reports no error; it holds exactly the files of installed-files.txt;
# its dependencies come from dpkg-shlibdeps and it recommends the Wayland
# plugin; apt-get installs it; the installed manual pages are found; and the
# installed program, started from an empty directory with no HELP set, finds
# its help file (no "Help file not found" box before the main window).
# Installs into the system, so it runs only as root with dpkg and apt-get,
# and only where no korvelin package is installed already; it removes the
# package again. Exit status 77 means skipped.
set -u
src=${1:?usage: package_test.sh source-dir work-dir installed-files.txt}
build=${2:?usage: package_test.sh source-dir work-dir installed-files.txt}
list=${3:?usage: package_test.sh source-dir work-dir installed-files.txt}
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in dpkg dpkg-deb dpkg-shlibdeps apt-get lintian cpack ninja; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

# Suites of several trees may run on one machine at once: one at a time here.
exec 8>/run/lock/korvelin-package-test.lock
flock 8
if dpkg-query -W -f='${Status}' korvelin 2>/dev/null | grep -q 'install ok installed'; then
    skip "a korvelin package is installed on this machine already; not replacing it"
fi

checks=0 failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { checks=$((checks + 1)); }
apt=(apt-get -q -y -o DPkg::Lock::Timeout=120)
export DEBIAN_FRONTEND=noninteractive
installed=""
cleanup() {
    [ -n "$installed" ] && "${apt[@]}" purge korvelin >/dev/null 2>&1
    [ -n "${work:-}" ] && rm -rf "$work"
}
work=$(mktemp -d)
trap cleanup EXIT

# The package build, exactly as the Makefile's package target makes it.
{
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF &&
        cmake --build "$build" -j 4 &&
        rm -f "$build"/korvelin_*.deb &&
        (cd "$build" && cpack -G DEB)
} >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; echo "FAIL: the package did not build"; exit 1; }
deb=$(ls "$build"/korvelin_*.deb)
version=$(dpkg-deb -f "$deb" Version)

check
# lintian warns when run as root; that is not about the package.
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian reports errors: $(grep -v 'not recommended' "$work/lintian.log")"

check
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort >"$work/have"
# The list, and a compiled catalog for every po/*.po (their number grows).
{ grep -v '^#' "$list"; for po in "$src"/po/*.po; do
    [ -e "$po" ] && echo "share/locale/$(basename "$po" .po)/LC_MESSAGES/korvelin.mo"; done; } |
    LC_ALL=C sort >"$work/want"
diff -u "$work/want" "$work/have" >"$work/diff" ||
    fail "the package's files differ from $list (- missing, + not listed): $(cat "$work/diff")"

check
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqt6widgets6' <<<"$depends" && grep -q 'libc6' <<<"$depends" ||
    fail "Depends is not what dpkg-shlibdeps finds: '$depends'"
check
grep -qw 'qt6-wayland' <<<"$(dpkg-deb -f "$deb" Recommends Depends)" ||
    fail "the package neither recommends nor depends on qt6-wayland"
check
if "${apt[@]}" install "$deb" >"$work/apt.log" 2>&1; then
    installed=yes
else
    fail "apt-get install $deb failed: $(tail -20 "$work/apt.log")"
fi

if [ -n "$installed" ]; then
    check
    out=$(/usr/bin/korvelin-snapshot --version 2>&1)
    [ "$out" = "korvelin-snapshot $version" ] ||
        fail "the installed korvelin-snapshot --version printed '$out'"
    for page in korvelin korvelin-snapshot; do
        check
        man -w "$page" 2>/dev/null | grep -q "^/usr/share/man/man1/$page.1.gz$" ||
            fail "man does not find the installed page $page(1)"
    done
    check
    # The help file through the installed program: lib.sh's X server and
    # pid namespace, the program started in an empty directory.
    KORVELIN=/usr/bin/korvelin ARTIFACTS="$work/artifacts"
    status=0
    (
        . "$(dirname "$0")/../e2e/lib.sh"
        e2e_prepare
        unset HELP
        e2e_start "cd '$work' && mkdir -p empty && cd empty && exec /usr/bin/korvelin"
        for _ in $(seq 300); do
            if xdotool search --onlyvisible --name '^KORVELIN - ERROR$' >/dev/null 2>&1; then
                fail "the installed program did not find its help file"
                exit 1
            fi
            xdotool search --onlyvisible --name "^Halvane - KORVELIN v$version\$" >/dev/null 2>&1 &&
                exit 0
            sleep 0.1
        done
        fail "the installed program showed no main window: $(cat "$work/app.log")"
        exit 1
    ) || status=$?
    if [ "$status" -eq 77 ]; then
        echo "(the help file check was skipped: no X server or pid namespace here)"
    elif [ "$status" -ne 0 ]; then
        failures=$((failures + 1))
    fi
fi

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]

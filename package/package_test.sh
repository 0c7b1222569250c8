#!/bin/sh
# Builds the Debian package from the build tree $1 with cpack, checks that
# it holds the three programs and their man pages, unpacks it into a
# scratch root with dpkg -x and runs the vuriz found there in an empty
# directory: 400 numbered lines, the banner, status 0. Exits 77 (skipped)
# where cpack or dpkg is missing.
set -u
build=$1
for tool in cpack dpkg dpkg-deb; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

fail() {
    echo "FAILED: $*"
    exit 1
}

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
    cat "$scratch/cpack.log"
    fail "cpack -G DEB"
}
deb=$(ls "$scratch"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"

dpkg --contents "$deb" >"$scratch/contents" || fail "dpkg --contents $deb"
for path in ./usr/bin/vuriz ./usr/bin/vuriz-trace ./usr/bin/vuriz-send \
    ./usr/share/man/man1/vuriz.1 ./usr/share/man/man1/vuriz-trace.1 ./usr/share/man/man1/vuriz-send.1; do
    grep -q " $path\$" "$scratch/contents" || {
        cat "$scratch/contents"
        fail "the package has no $path"
    }
done
[ "$(dpkg-deb --field "$deb" Package)" = vuriz ] || fail "the package is not named vuriz"

dpkg -x "$deb" "$scratch/root" || fail "dpkg -x $deb"
mkdir "$scratch/run"
(cd "$scratch/run" && "$scratch/root/usr/bin/vuriz" >"$scratch/out.txt")
status=$?
[ "$status" -eq 0 ] || fail "the installed vuriz exited $status"
numbered=$(grep -c -E '^(This is 1111111|>>>>>> 2222) [0-9]+$' "$scratch/out.txt")
[ "$numbered" -eq 400 ] || fail "the installed vuriz printed $numbered numbered lines, not 400"
[ "$(tail -n 2 "$scratch/out.txt" | head -n 1)" = " NO USER PROCESSES, VURIZ terminated " ] ||
    fail "the installed vuriz printed no banner at the end"
[ "$(wc -l <"$scratch/out.txt")" -eq 404 ] || fail "the installed vuriz printed more than its lines and banner"
"$scratch/root/usr/bin/vuriz-trace" --version | grep -q '^vuriz-trace ' || fail "the installed vuriz-trace"
"$scratch/root/usr/bin/vuriz-send" --version | grep -q 'vuriz-send' || fail "the installed vuriz-send"
echo "the package installs vuriz, vuriz-trace, vuriz-send and their man pages; the installed vuriz runs"

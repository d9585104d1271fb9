#!/bin/sh
# system-prefix.sh BUILD_DIR WORK_DIR CXX CMAKE MAIN_CPP
#
# The README's way into a system prefix: cmake --install into /usr/local, a program compiled with
# nothing but pkg-config's flags, and ldconfig. It runs in a mount namespace of its own in which
# /usr/local is an empty scratch folder and /etc a copy, so neither the machine's /usr/local nor
# its loader cache is touched. It shows that the program does not start before ldconfig (why the
# README says to run it), that it starts after, and that the installed quillkit starts before, by
# its RPATH. Exit status 77 when it cannot run here: not root, or no mount namespace.
set -eu
if [ "${QUILLKIT_IN_NAMESPACE:-}" != 1 ]; then
    [ "$(id -u)" = 0 ] || { echo "not root: skipped"; exit 77; }
    unshare --mount --propagation private true 2>/dev/null ||
        { echo "no mount namespace: skipped"; exit 77; }
    QUILLKIT_IN_NAMESPACE=1 exec unshare --mount --propagation private sh "$0" "$@"
fi
build=$1 work=$2 cxx=$3 cmake=$4 main=$5
for tool in "$cxx" "$cmake" "$(command -v pkg-config)" "$(command -v ldconfig)"; do
    case "$tool" in
        /usr/local/*|/etc/*) echo "$tool lies under the folders replaced here: skipped"; exit 77 ;;
    esac
done
fail() { echo "error: $*" >&2; exit 1; }

mkdir -p "$work/local"
cp -a /etc "$work/etc"
mount --bind "$work/local" /usr/local
mount --bind "$work/etc" /etc
# A libvcl50 the loader already knows (the Debian package installed on this machine) would be
# taken before ldconfig; then only the second half can be shown.
known_before=$(ldconfig -p | grep -c 'libvcl50\.so\.' || true)

"$cmake" --install "$build" --prefix /usr/local >"$work/install.log"
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR LD_LIBRARY_PATH
cflags=$(pkg-config --cflags quillkit | sed "s/ *$//")
[ "$cflags" = "-I/usr/local/include/quillkit" ] ||
    fail "pkg-config --cflags prints '$cflags', not -I/usr/local/include/quillkit"
# shellcheck disable=SC2046 # the flags are words
"$cxx" -std=c++17 "$main" -o "$work/app" $(pkg-config --cflags --libs quillkit)

if [ "$known_before" = 0 ]; then
    if "$work/app" >"$work/before.log" 2>&1; then
        fail "the program started before ldconfig: the README's ldconfig step would not be needed"
    fi
    grep -q 'libvcl50\.so\.[0-9]*: cannot open shared object file' "$work/before.log" ||
        fail "the program failed before ldconfig for another reason: $(cat "$work/before.log")"
    echo "before ldconfig: $(cat "$work/before.log")"
else
    echo "the loader knew a libvcl50 before the install: not checked before ldconfig"
fi
if [ -x /usr/local/bin/quillkit ]; then
    echo "before ldconfig: $(/usr/local/bin/quillkit --version)"
fi

ldconfig
"$work/app" >"$work/after.log" 2>&1 || fail "the program does not start after ldconfig: $(cat "$work/after.log")"
echo "after ldconfig: $(cat "$work/after.log")"

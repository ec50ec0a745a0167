#!/bin/sh
# Builds the Debian package with CPack, unpacks it into a scratch directory and
# checks that the executables and their man pages are in it, and that the
# packaged executables work as a pipeline. Also checks `cmake --install` into
# a scratch prefix.
#
#   packaging/check_package.sh [BUILD_DIR]
#
# BUILD_DIR is used as it is when it holds a configured build; otherwise a
# release build is configured there (default: build/package).
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$src/build/package"}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "check_package: $*" >&2
  exit 1
}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTREEAGREE_STATIC_EXE=ON \
    -DTREEAGREE_TESTS=OFF
fi
cmake --build "$build" --target treeagree treeagree-prep treeagree-stats --parallel "${JOBS:-$(nproc)}"

# The four-language example of treeagree(1), in the files users keep, and the
# exact report treeagree gives for it.
printf '4\nA\nB 0.30\nC 0.50 0.60\nD 0.55 0.70 0.60\n' > "$scratch/m.phy"
printf '[&R] ((A:1.0,B:2.0e0):0.5,\n (C:1.0,D:3.0):1.0);\n' > "$scratch/t.nwk"
printf '\r\n          NPR     NER    GAMMA      TAU\r\n\r\n           14       2    .7143    .6667\r\n\r\nStop - Program terminated.\r\n\r\n' \
  > "$scratch/expected"

# Checks a tree of installed files under $1 (bin and share/man below it).
check_tree() {
  root=$1
  for file in bin/treeagree bin/treeagree-prep bin/treeagree-stats; do
    [ -f "$root/$file" ] || fail "$file missing under $root"
    [ -x "$root/$file" ] || fail "$file not executable under $root"
  done
  for page in treeagree.1 treeagree-prep.1 treeagree-stats.1; do
    [ -f "$root/share/man/man1/$page" ] || fail "share/man/man1/$page missing under $root"
    if command -v groff > /dev/null; then
      groff -man -Tutf8 -z "$root/share/man/man1/$page" || fail "$page does not format"
    fi
  done
  "$root/bin/treeagree-prep" --version | grep -q '^treeagree-prep (treeagree) ' ||
    fail "treeagree-prep --version under $root"
  "$root/bin/treeagree-prep" --matrix "$scratch/m.phy" --tree "$scratch/t.nwk" |
    "$root/bin/treeagree" > "$scratch/report" || fail "the pipeline failed under $root"
  cmp -s "$scratch/report" "$scratch/expected" || fail "unexpected report under $root"
  "$root/bin/treeagree-stats" --matrix "$scratch/m.phy" --tree "$scratch/t.nwk" -p 0 \
    --format tsv | grep -q "$(printf '^1\t\t14\t2\t')" || fail "treeagree-stats under $root"
}

# cmake --install into a scratch prefix.
cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
check_tree "$scratch/prefix"

# The Debian package, unpacked with dpkg -x.
(cd "$build" && cpack -G DEB -B "$scratch/deb" > /dev/null)
set -- "$scratch"/deb/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack built no single .deb"
deb=$1
[ "$(dpkg-deb -f "$deb" Package)" = treeagree ] || fail "package name"
[ -n "$(dpkg-deb -f "$deb" Version)" ] || fail "package version"
dpkg-deb -x "$deb" "$scratch/root"
check_tree "$scratch/root/usr"

echo "check_package: $(basename "$deb") holds treeagree, treeagree-prep, treeagree-stats and their man pages"

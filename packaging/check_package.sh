#!/bin/sh
# Builds the Debian package with CPack, unpacks it into a scratch directory and
# checks that the executables, their man pages, the copyright and the
# changelog are in it, that the packaged executables work as a pipeline and
# that lintian finds no error or warning in it. Also checks `cmake --install`
# into a scratch prefix.
#
#   packaging/check_package.sh [BUILD_DIR]
#
# BUILD_DIR is used as it is when it holds a configured build; otherwise a
# release build is configured there (default: build/package) with Debian's
# build flags, treeagree linked statically and
# the companions against the system's shared libraries.
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$src/build/package"}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "check_package: $*" >&2
  exit 1
}

# Debian's build flags with all hardening (PIE, stack protector, fortified
# functions, read-only relocations bound now).
buildflags() {
  DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"
}
if [ ! -f "$build/CMakeCache.txt" ] || [ $# -eq 0 ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTREEAGREE_STATIC_EXE=ON \
    -DTREEAGREE_STATIC_COMPANIONS=OFF -DTREEAGREE_TESTS=OFF \
    "-DCMAKE_CXX_FLAGS=$(buildflags CPPFLAGS) $(buildflags CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(buildflags LDFLAGS)" > /dev/null
fi
cmake --build "$build" --target treeagree treeagree-prep treeagree-stats treeagree_compressed_docs --parallel "${JOBS:-$(nproc)}"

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
    [ -f "$root/share/man/man1/$page.gz" ] || fail "share/man/man1/$page.gz missing under $root"
    zcat "$root/share/man/man1/$page.gz" | cmp -s - "$src/man/$page" ||
      fail "share/man/man1/$page.gz is not man/$page"
    if command -v groff > /dev/null; then
      zcat "$root/share/man/man1/$page.gz" | groff -man -Tutf8 -z || fail "$page does not format"
    fi
  done
  [ -f "$root/share/doc/treeagree/copyright" ] || fail "share/doc/treeagree/copyright missing"
  zcat "$root/share/doc/treeagree/changelog.gz" | head -n 1 |
    grep -q "^treeagree ($version) " || fail "share/doc/treeagree/changelog.gz lacks version $version"
  "$root/bin/treeagree-prep" --version | grep -q '^treeagree-prep (treeagree) ' ||
    fail "treeagree-prep --version under $root"
  "$root/bin/treeagree-prep" --matrix "$scratch/m.phy" --tree "$scratch/t.nwk" |
    "$root/bin/treeagree" > "$scratch/report" || fail "the pipeline failed under $root"
  cmp -s "$scratch/report" "$scratch/expected" || fail "unexpected report under $root"
  "$root/bin/treeagree-stats" --matrix "$scratch/m.phy" --tree "$scratch/t.nwk" -p 0 \
    --format tsv | grep -q "$(printf '^1\t\t14\t2\t')" || fail "treeagree-stats under $root"
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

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
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"

# The package as Debian's checker sees it: no error and no warning (the
# pedantic and informational tags are shown, and do not fail).
if command -v lintian > /dev/null; then
  lintian -E --pedantic --fail-on error,warning "$deb" || fail "lintian finds errors or warnings"
elif [ -n "${CI:-}" ]; then
  fail "lintian is not installed (scripts/install-deps.sh installs it)"
fi

echo "check_package: $(basename "$deb") holds treeagree, treeagree-prep, treeagree-stats, their man pages, copyright and changelog; lintian-clean"

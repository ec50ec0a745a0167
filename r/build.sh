#!/bin/sh
# Builds the R package's source tarball from the repository, offline:
#
#   r/build.sh [OUT_DIR]          # OUT_DIR/treeagree_VERSION.tar.gz (default build/r)
#   R CMD INSTALL build/r/treeagree_VERSION.tar.gz
#
# The package's C++ is the repository's own: the exact core (src/), the
# readers, the counting engine, the command-line helpers, the binding layer
# (lib/) and treeagree-stats (tools/stats), copied into the package's
# src/treeagree/ at build time in their own layout, so the tarball builds
# anywhere R and a C++20 compiler are. The object list of src/Makevars is
# written here from the files copied (no GNU make extension needed), and
# configure adds the flags of the exact arithmetic when it has seen the
# compiler take them.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-"$root/build/r"}
version=$(sed -n 's/^project(treeagree VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
stage="$out/stage"
rm -rf "$stage"
mkdir -p "$stage"
cp -R "$here/treeagree" "$stage/treeagree"
pkg="$stage/treeagree"
sed -i "s/^Version: .*/Version: $version/" "$pkg/DESCRIPTION"

objects="bind.o"
copy() {  # copy DIR PATTERN: the sources and headers of one folder
  mkdir -p "$pkg/src/treeagree/$1"
  for file in "$root/$1"/$2; do
    name=$(basename "$file")
    case "$name" in
      *_test.cc | *_reference.cc | *_reference.h | main.cc | test_*.h) continue ;;
      # The executables' standard streams and process end: the binding
      # passes its own streams, and src/bind.cpp defines processPlatform().
      system_io.cc | posix_platform.*) continue ;;
    esac
    cp "$file" "$pkg/src/treeagree/$1/$name"
    case "$name" in *.cc) objects="$objects treeagree/$1/${name%.cc}.o" ;; esac
  done
}
for dir in src/agreement src/driver src/input src/platform src/records src/report src/tree \
           lib/readers lib/engine lib/cli lib/binding tools/stats; do
  copy "$dir" '*.[ch]*'
done

# configure puts in the flags of the exact arithmetic, once it has seen the
# compiler take them.
cat > "$pkg/src/Makevars.in" <<MAKEVARS
# Written by r/build.sh; configure writes Makevars from it.
CXX_STD = CXX20
PKG_CPPFLAGS = -Itreeagree/src -Itreeagree/lib -Itreeagree/tools/stats -DTREEAGREE_VERSION=\\"$version\\"
PKG_CXXFLAGS = @EXACT_FLAGS@
PKG_LIBS = -pthread
OBJECTS = $objects
MAKEVARS

cd "$out"
R CMD build --no-build-vignettes "$pkg" > "$out/build.log" 2>&1 || { cat "$out/build.log" >&2; exit 1; }
echo "$out/treeagree_$version.tar.gz"

#!/bin/sh
# Builds the R package (r/build.sh) and runs R CMD check on it offline, with
# its tests comparing agreement() against the executable:
#
#   r/check.sh TREEAGREE_STATS_EXECUTABLE [OUT_DIR]
#
# An error or a warning fails; notes are shown. Suggested packages that
# are missing are not forced, and the manual's PDF is not built.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
stats=$1
out=${2:-"$(dirname "$here")/build/r"}
tarball=$("$here/build.sh" "$out")
cd "$out"
export TREEAGREE_STATS="$stats" TREEAGREE_EXAMPLES="$(dirname "$here")"
export NOT_CRAN=true _R_CHECK_FORCE_SUGGESTS_=false MAKEFLAGS="${MAKEFLAGS:--j4}"
status=0
R CMD check --no-manual --no-build-vignettes "$tarball" > check.log 2>&1 || status=$?
cat check.log
[ "$status" -eq 0 ] || exit 1
if grep -E '^Status: .*ERROR' check.log > /dev/null; then
  echo "r/check.sh: R CMD check reports errors" >&2
  exit 1
fi
if grep -E '(\.\.\. WARNING$|^Status: .*WARNING)' check.log >&2; then
  echo "r/check.sh: R CMD check reports warnings" >&2
  exit 1
fi

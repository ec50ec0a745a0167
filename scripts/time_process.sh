#!/usr/bin/env bash
# Times the whole treeagree process, start to exit, in one alternating run:
#   minimal      a static program built with the tool's compiler and flags
#                that only drains standard input and writes one line
#   none         treeagree on the smallest complete input (no languages)
#   random       treeagree on 100 languages with a random binary tree
#                (scripts/make_random_input.py 100 1)
#   caterpillar  treeagree on examples/caterpillar.txt (the deepest tree)
#   peer-random, peer-caterpillar
#                scripts/peer_pipeline.py (numpy and scipy) on the same two
#                inputs, when python3 has numpy and scipy; skipped otherwise
#   extra        treeagree on INPUT, when one is given
# Every round runs each command once (the peer every PEER_EVERY-th round),
# so that a change in the machine's load falls on all of them alike. Prints
# the median, minimum and quartiles of each, then the ratios of the medians:
#   none / minimal, random / none, caterpillar / none, and the peer's time
#   over the tool's on the same input.
#
# Usage: scripts/time_process.sh [INPUT]
# Environment: BUILD_DIR (default build/release, configured with the release
#   preset and brought up to date unless NO_BUILD=1), ROUNDS (default 100),
#   WARMUP (default 5), PEER_EVERY (default 10), PEER_PYTHON (a python3 to
#   try first for the peer), CPU (a processor number: pins every run to it
#   with taskset; recommended on a shared machine).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/release}
rounds=${ROUNDS:-100}
warmup=${WARMUP:-5}
peer_every=${PEER_EVERY:-10}
exe=$build/treeagree

if [[ ${NO_BUILD:-0} != 1 ]]; then
  if [[ ! -f $build/CMakeCache.txt ]]; then
    (cd "$root" && cmake --preset release >/dev/null)
  fi
  cmake --build "$build" --target treeagree >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# No languages: the list ends at once, three ignored records, no matrix
# rows, the ignored record after them, and a tree that is only ";".
printf '    0\n\n\n\n\n;\n' >"$work/none.txt"
python3 "$root/scripts/make_random_input.py" 100 1 >"$work/random.txt"
caterpillar=$root/examples/caterpillar.txt

# The minimal program and the timer, compiled as the tool is: same
# compiler, the project's options, the release flags, linked statically.
cat >"$work/minimal.cc" <<'EOF'
#include <unistd.h>
int main() {
  char buffer[65536];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  static const char line[] = "done\r\n";
  return write(1, line, sizeof line - 1) == sizeof line - 1 ? 0 : 1;
}
EOF
cache=$build/CMakeCache.txt
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
release_flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' "$cache")
flags=(-std=c++20 -Wall -Wextra -ffp-contract=off -fno-fast-math)
# shellcheck disable=SC2086
"${compiler:-g++}" "${flags[@]}" $release_flags -static "$work/minimal.cc" -o "$work/minimal"
# shellcheck disable=SC2086
"${compiler:-g++}" "${flags[@]}" $release_flags "$root/scripts/process_timer.cc" -o "$work/timer"

tab=$'\t'
{
  echo "minimal${tab}1${tab}$caterpillar${tab}$work/minimal"
  echo "none${tab}1${tab}$work/none.txt${tab}$exe"
  echo "random${tab}1${tab}$work/random.txt${tab}$exe"
  echo "caterpillar${tab}1${tab}$caterpillar${tab}$exe"
  if [[ $# -ge 1 ]]; then
    echo "extra${tab}1${tab}$(realpath "$1")${tab}$exe"
  fi
} >"$work/commands"

# The first of PEER_PYTHON, python3 on the path and the system's
# /usr/bin/python3 that has numpy and scipy (a python3 of pyenv or a
# virtual environment may lack the Debian packages).
python=
for candidate in ${PEER_PYTHON:-} "$(command -v python3 || true)" /usr/bin/python3; do
  if [[ -x $candidate ]] && "$candidate" -c 'import numpy, scipy' 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [[ -n $python ]]; then
  peer=$root/scripts/peer_pipeline.py
  for input in random caterpillar; do
    file=$work/random.txt
    [[ $input == caterpillar ]] && file=$caterpillar
    echo "peer-$input${tab}$peer_every${tab}$file${tab}$python${tab}$peer" >>"$work/commands"
    # The peer must count what the tool counts.
    tool_line=$("$exe" <"$file" | sed -n 4p | tr -d '\r')
    peer_line=$("$python" "$peer" <"$file")
    if [[ $tool_line != "$peer_line" ]]; then
      echo "peer on $input: '$peer_line', the tool: '$tool_line'" >&2
    fi
  done
else
  echo "peer: skipped (no python3 with numpy and scipy)"
fi

pin=()
if [[ -n ${CPU:-} ]]; then
  pin=(taskset -c "$CPU")
fi
"${pin[@]}" "$work/timer" "$rounds" "$warmup" "$work/commands" >"$work/times"

echo "rounds: $rounds${CPU:+, pinned to processor $CPU}"
awk -F'\t' '
  { median[$1] = $3; printf "%-17s median %8.3f ms  min %8.3f  quartiles %8.3f %8.3f  (%d runs)\n", $1, $3, $4, $5, $6, $2 }
  END {
    printf "none / minimal        = %6.2f\n", median["none"] / median["minimal"]
    printf "random / none         = %6.2f\n", median["random"] / median["none"]
    printf "caterpillar / none    = %6.2f\n", median["caterpillar"] / median["none"]
    if ("extra" in median) printf "extra / none          = %6.2f\n", median["extra"] / median["none"]
    if ("peer-random" in median) {
      printf "peer / tool, random      = %6.1f\n", median["peer-random"] / median["random"]
      printf "peer / tool, caterpillar = %6.1f\n", median["peer-caterpillar"] / median["caterpillar"]
    }
  }' "$work/times"

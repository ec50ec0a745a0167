#!/usr/bin/env bash
# Times the whole treeagree process, start to exit, on a large input against
#   - the same executable on the smallest complete input (no languages), and
#   - a minimal program built with the same compiler and flags that only
#     drains standard input and writes one line,
# and prints the median of each and the ratios of the medians.
#
# Usage: scripts/time_process.sh [LARGE_INPUT]
#   LARGE_INPUT defaults to the largest examples/*.txt.
# Environment: BUILD_DIR (default build/release, configured with the release
#   preset and brought up to date unless NO_BUILD=1), ROUNDS (default 5),
#   RUNS per command and round (default 40).
#
# The rounds alternate the commands, so that a change in the machine's load
# during the measurement falls on all of them alike.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/release}
rounds=${ROUNDS:-5}
runs=${RUNS:-40}
exe=$build/treeagree

if [[ ${NO_BUILD:-0} != 1 ]]; then
  if [[ ! -f $build/CMakeCache.txt ]]; then
    (cd "$root" && cmake --preset release >/dev/null)
  fi
  cmake --build "$build" --target treeagree >/dev/null
fi
if ! command -v hyperfine >/dev/null; then
  apt-get update >/dev/null && apt-get install -y hyperfine >/dev/null
fi

large=${1:-}
if [[ -z $large ]]; then
  large=$(ls -S "$root"/examples/*.txt | head -n 1)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# No languages: the list ends at once, three ignored records, no matrix
# rows, the ignored record after them, and a tree that is only ";".
printf '    0\n\n\n\n\n;\n' >"$work/small.txt"

# The minimal program, compiled as the tool is: same compiler, the
# project's options, the release flags, linked statically.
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
# shellcheck disable=SC2086
"${compiler:-g++}" -std=c++20 -Wall -Wextra -ffp-contract=off -fno-fast-math $release_flags \
  -static "$work/minimal.cc" -o "$work/minimal"

echo "large input: $large ($(wc -c <"$large") bytes)"
# hyperfine runs each command through a shell and subtracts the time the
# shell takes to start; its warnings (these runs take under 5 ms) go to a
# log that is shown only when it fails.
for round in $(seq 1 "$rounds"); do
  if ! hyperfine --style none --warmup 5 --runs "$runs" --export-json "$work/round$round.json" \
    --command-name large "$exe < '$large' > /dev/null" \
    --command-name small "$exe < '$work/small.txt' > /dev/null" \
    --command-name minimal "$work/minimal < '$large' > /dev/null" >"$work/hyperfine.log" 2>&1; then
    cat "$work/hyperfine.log" >&2
    exit 1
  fi
done

python3 - "$work" "$rounds" <<'EOF'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times = {}
for r in range(1, rounds + 1):
    with open(f"{work}/round{r}.json") as f:
        for result in json.load(f)["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
median = {name: statistics.median(ts) for name, ts in times.items()}
for name in ("large", "small", "minimal"):
    print(f"{name:8s} median {median[name] * 1e3:8.3f} ms over {len(times[name])} runs")
print(f"large / small   = {median['large'] / median['small']:.2f}")
print(f"large / minimal = {median['large'] / median['minimal']:.2f}")
print(f"small / minimal = {median['small'] / median['minimal']:.2f}")
EOF

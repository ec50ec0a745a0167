#!/usr/bin/env bash
# Builds the fuzz preset and fuzzes the whole pipeline for SECONDS seconds
# (default 60), starting from a copy of fuzz/corpus, with the notation's
# dictionary. Fails when the target crashes, leaks, times out or breaks an
# invariant; the input that did it is left in build/fuzz/artifacts/.
#
#   fuzz/smoke.sh [SECONDS]
#   TREEAGREE_FUZZ_WORKERS=8 fuzz/smoke.sh 600   # several processes at once
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
workers=${TREEAGREE_FUZZ_WORKERS:-1}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_pipeline

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/* "$work/"
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"

options=(-dict=fuzz/treeagree.dict -max_total_time="$seconds" -max_len=4096 -timeout=20
         -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/")
if [ "$workers" -gt 1 ]; then
  options+=(-fork="$workers")
fi

echo "fuzzing for $seconds s with $workers worker(s)"
if ! build/fuzz/fuzz/fuzz_pipeline "${options[@]}" "$work" 2>"$work.log"; then
  tail -n 60 "$work.log"
  echo "fuzz_pipeline failed; the input is in $artifacts/:" >&2
  ls -l "$artifacts" >&2
  rm -f "$work.log"
  exit 1
fi
grep -E '^(stat::|#[0-9]+ +DONE)' "$work.log" || tail -n 5 "$work.log"
rm -f "$work.log"

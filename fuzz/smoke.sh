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

# The tree-sample path of treeagree-stats, from its own seeds, for a third
# of the time (at least 10 s).
tree_seconds=$(( seconds / 3 > 10 ? seconds / 3 : 10 ))
cmake --build --preset fuzz --target fuzz_tree_sample
tree_work=$(mktemp -d)
trap 'rm -rf "$work" "$tree_work"' EXIT
cp fuzz/tree_corpus/* "$tree_work/"
echo "fuzzing the tree-sample reader for $tree_seconds s"
if ! build/fuzz/fuzz/fuzz_tree_sample -max_total_time="$tree_seconds" -max_len=8192 -timeout=20 \
     -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" "$tree_work" \
     2>"$tree_work.log"; then
  tail -n 60 "$tree_work.log"
  echo "fuzz_tree_sample failed; the input is in $artifacts/:" >&2
  ls -l "$artifacts" >&2
  rm -f "$tree_work.log"
  exit 1
fi
grep -E '^(stat::|#[0-9]+ +DONE)' "$tree_work.log" || tail -n 5 "$tree_work.log"
rm -f "$tree_work.log"

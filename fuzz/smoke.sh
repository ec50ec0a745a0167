#!/usr/bin/env bash
# Builds the fuzz preset and fuzzes for SECONDS seconds in all (default 60):
# a quarter on the whole pipeline (fuzz_pipeline, from a copy of fuzz/corpus
# with the notation's dictionary), a quarter on treeagree-prep's path
# (fuzz_prep, from fuzz/corpus_prep with the dictionary of the files it
# reads), a quarter on treeagree-stats' tree samples (fuzz_tree_sample, from
# fuzz/tree_corpus with the same dictionary), a quarter on its counting
# engine (fuzz_engine, from fuzz/engine_corpus). Fails when a
# target crashes, leaks, times out or breaks an invariant; the input that did
# it is left in build/fuzz/artifacts/.
#
#   fuzz/smoke.sh [SECONDS]
#   TREEAGREE_FUZZ_WORKERS=8 fuzz/smoke.sh 600   # several processes at once
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
workers=${TREEAGREE_FUZZ_WORKERS:-1}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "${JOBS:-$(nproc)}" --target fuzz_pipeline fuzz_prep fuzz_tree_sample fuzz_engine

artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
quarter=$(( (seconds + 3) / 4 ))

# fuzz TARGET CORPUS DICTIONARY|- SECONDS
fuzz() {
  local work
  work=$(mktemp -d)
  cp "$2"/* "$work/"
  local options=(-max_total_time="$4" -max_len=4096 -timeout=20
                 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/")
  if [ "$3" != - ]; then
    options+=(-dict="$3")
  fi
  if [ "$workers" -gt 1 ]; then
    options+=(-fork="$workers")
  fi
  echo "fuzzing $1 for $4 s with $workers worker(s)"
  if ! "build/fuzz/fuzz/$1" "${options[@]}" "$work" 2>"$work.log"; then
    tail -n 60 "$work.log"
    echo "$1 failed; the input is in $artifacts/:" >&2
    ls -l "$artifacts" >&2
    rm -rf "$work" "$work.log"
    exit 1
  fi
  grep -E '^(stat::|#[0-9]+ +DONE)' "$work.log" || tail -n 5 "$work.log"
  rm -rf "$work" "$work.log"
}

fuzz fuzz_pipeline fuzz/corpus fuzz/treeagree.dict "$quarter"
fuzz fuzz_prep fuzz/corpus_prep fuzz/prep.dict "$quarter"
fuzz fuzz_tree_sample fuzz/tree_corpus fuzz/prep.dict "$quarter"
fuzz fuzz_engine fuzz/engine_corpus - "$quarter"

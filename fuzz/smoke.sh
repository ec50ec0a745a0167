#!/usr/bin/env bash
# Builds the fuzz preset and fuzzes for SECONDS seconds in all (default 60),
# shared evenly among the targets:
#   fuzz_pipeline     the whole pipeline (from fuzz/corpus, the notation's
#                     dictionary)
#   fuzz_prep         treeagree-prep's path (fuzz/corpus_prep, the
#                     dictionary of the files it reads)
#   fuzz_tree_sample  treeagree-stats' tree samples (fuzz/tree_corpus)
#   fuzz_engine       its counting engine (fuzz/engine_corpus)
#   fuzz_matrix       the matrix readers as treeagree-stats reads them
#                     (fuzz/corpus_prep's matrices)
#   fuzz_claims       counts of languages far beyond the bytes behind them,
#                     with no allocation over 64 MB allowed
#   fuzz_output_file  --null and --plot files over links, modes, hard links
#   fuzz_plot         the picture on random and degenerate series
# Fails when a target crashes, leaks, times out, allocates past its limit
# or breaks an invariant; the input that did it is left in
# build/fuzz/artifacts/.
#
#   fuzz/smoke.sh [SECONDS]
#   TREEAGREE_FUZZ_WORKERS=8 fuzz/smoke.sh 600   # several processes at once
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
workers=${TREEAGREE_FUZZ_WORKERS:-1}

cmake --preset fuzz >/dev/null
targets=(fuzz_pipeline fuzz_prep fuzz_tree_sample fuzz_engine fuzz_matrix fuzz_claims
         fuzz_output_file fuzz_plot)
cmake --build --preset fuzz --parallel "${JOBS:-$(nproc)}" --target "${targets[@]}"

artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
share=$(( (seconds + ${#targets[@]} - 1) / ${#targets[@]} ))

# fuzz TARGET CORPUS|- DICTIONARY|- SECONDS [OPTION...]
fuzz() {
  local work
  work=$(mktemp -d)
  if [ "$2" != - ]; then
    cp "$2"/* "$work/"
  fi
  local options=(-max_total_time="$4" -max_len=4096 -timeout=20
                 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/"
                 "${@:5}")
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

fuzz fuzz_pipeline fuzz/corpus fuzz/treeagree.dict "$share"
fuzz fuzz_prep fuzz/corpus_prep fuzz/prep.dict "$share"
fuzz fuzz_tree_sample fuzz/tree_corpus fuzz/prep.dict "$share"
fuzz fuzz_engine fuzz/engine_corpus - "$share"
fuzz fuzz_matrix fuzz/matrix_corpus fuzz/prep.dict "$share"
fuzz fuzz_claims fuzz/claims_corpus fuzz/prep.dict "$share" -malloc_limit_mb=64
fuzz fuzz_output_file fuzz/output_corpus - "$share" -max_len=256
fuzz fuzz_plot fuzz/plot_corpus - "$share" -max_len=1024

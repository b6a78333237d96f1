#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, address and undefined behaviour sanitizers)
# and runs each for SECONDS (default 20) over a copy of its corpus in fuzz/corpus/<target>, so
# that a run leaves the repository as it was. Exits non-zero when a target crashes or breaks an
# invariant; the input that did it is kept in build/fuzz/crashes/<target>/ and can be replayed
# with `build/fuzz/fuzz/<target> FILE`.
#
# TARNWICK_FUZZ_MERGE=1 then adds what the run found to fuzz/corpus, minimised (-merge=1 keeps
# only inputs that reach code the corpus does not), for committing.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
targets=(tokenizer_fuzzer replay_id_fuzzer viewer_message_fuzzer)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The copies, the targets' temporary folders (TMPDIR) and the logs; a crashed target cannot
# clean up after itself.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=()
for target in "${targets[@]}"; do
  corpus="$work/corpus/$target"
  crashes="build/fuzz/crashes/$target"
  mkdir -p "$corpus" "$crashes" "$work/tmp"
  cp fuzz/corpus/"$target"/* "$corpus"/
  options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$crashes/")
  if [ -f "fuzz/$target.dict" ]; then
    options+=(-dict="fuzz/$target.dict")
  fi
  echo "== fuzz: $target for ${seconds} s"
  log="$work/$target.log"
  if TMPDIR="$work/tmp" "build/fuzz/fuzz/$target" "${options[@]}" "$corpus" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" || true
  else
    tail -n 40 "$log"
    failed+=("$target")
    continue
  fi
  if [ "${TARNWICK_FUZZ_MERGE:-0}" = 1 ]; then
    TMPDIR="$work/tmp" "build/fuzz/fuzz/$target" -merge=1 "fuzz/corpus/$target" "$corpus" \
      >"$work/$target.merge.log" 2>&1
    grep -E 'MERGE-OUTER: [0-9]+ new files' "$work/$target.merge.log" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing failed: ${failed[*]} (inputs in build/fuzz/crashes/)"
  exit 1
fi

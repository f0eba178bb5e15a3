#!/usr/bin/env bash
# Builds the `fuzz` preset and runs every *-fuzzer for N seconds each
# (default 60). Fails on any crash, hang (10 s per input) or leak.
#   fuzz/run-fuzzers.sh [SECONDS]
set -euo pipefail
seconds="${1:-60}"
cd "$(dirname "$0")/.."
root="$(pwd)"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# Seed directories per fuzzer (read only; new inputs go to a scratch corpus).
seeds_for() {
  case "$1" in
    tavrel-parse-fuzzer) echo "$root/tests/ir" ;;
    # Text seeds: the fuzzer's mutator turns them into their bytecode.
    tavrel-bytecode-fuzzer) echo "$root/tests/ir" ;;
    *) [ -d "$root/fuzz/corpus/$1" ] && echo "$root/fuzz/corpus/$1" ;;
  esac
}

status=0
for fuzzer in "$root"/build/fuzz/fuzz/*-fuzzer; do
  [ -x "$fuzzer" ] || continue
  name="$(basename "$fuzzer")"
  corpus="$(mktemp -d)"
  artifacts="$root/build/fuzz/artifacts/$name"
  mkdir -p "$artifacts"
  dict=()
  [ -f "$root/fuzz/$name.dict" ] && dict=("-dict=$root/fuzz/$name.dict")
  echo "== $name for ${seconds}s"
  # shellcheck disable=SC2046
  if ! "$fuzzer" "$corpus" $(seeds_for "$name") "${dict[@]}" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=16384 \
      -print_final_stats=1 -artifact_prefix="$artifacts/"; then
    echo "$name: FAILED (reproducers in $artifacts)"
    status=1
  fi
  rm -rf "$corpus"
done
exit "$status"

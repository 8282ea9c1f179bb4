# Sourced by the fuzz steps of scripts/test.d: the compilers of the fuzz builds and one
# bounded libFuzzer run.
fuzz_cxx=$(command -v clang++-14 || command -v clang++)
fuzz_cc=$(command -v clang-14 || command -v clang)
fuzz_seconds=${KILN_FUZZ_SECONDS:-15}

# fuzz_run GROUP NAME PROGRAM OUT SEEDS [libFuzzer options...]: runs PROGRAM for
# fuzz_seconds from what earlier runs kept in OUT/corpus-NAME and from SEEDS, logs to
# OUT/fuzz-NAME.log, keeps a failing input as OUT/NAME-*; reports the runs, or the failure.
fuzz_run() {
  local group=$1 name=$2 program=$3 out=$4 seeds=$5
  shift 5
  local kept="$out/corpus-$name" log="$out/fuzz-$name.log"
  mkdir -p "$kept"
  if "$program" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/$name-" -print_final_stats=1 "$@" "$kept" "$seeds" 2>"$log"; then
    echo "$group: $name fuzzer: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs" >&2
  else
    tail -40 "$log" >&2
    echo "$group: the $name fuzzer failed (see $log)" >&2
    return 1
  fi
}

#!/usr/bin/env bash
# Fuzzes the simulated PC's readers and the JPEG decoder (tests/fuzz) for as long as asked
# and prints each target's executions and findings. The time is shared between the
# targets, which run one after another (-j N: N at a time, each for N shares). A target's
# dictionary is tests/fuzz/<target>.dict, else json.dict.
#   bash scripts/fuzz.sh [-j N] [--no-build] [SECONDS] [TARGET...]   (default: 60 s, every target)
#   bash scripts/fuzz.sh --list   (the targets' names, for a build of them elsewhere)
# Exit 1 when a target found something (crash, leak, time-out; see artefacts/fuzz/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
parallel=1
build_first=1
list=0
if [ "${1:-}" = --list ]; then list=1; shift; fi
if [ "${1:-}" = "-j" ]; then parallel=$2; shift 2; fi
if [ "${1:-}" = "--no-build" ]; then build_first=0; shift; fi
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_profile fuzz_machine_files fuzz_store fuzz_image fuzz_ini fuzz_control_record
    fuzz_jpeg fuzz_boot_tables fuzz_job_text fuzz_catalogue_signature)
if [ "$list" = 1 ]; then printf '%s\n' "${targets[@]}"; exit 0; fi
# Absolute paths: the targets run in a folder of their own.
build=$root/build/fuzz
out=${QW_FUZZ_OUT:-$root/artefacts/fuzz}  # where logs and findings go
mkdir -p "$out"

if [ "$build_first" -eq 1 ]; then
    cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
        -DQW_SANITIZE=ON -DQW_FUZZ=ON >/dev/null
    cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
fi

share=$(( seconds * parallel / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run() {  # target
    local t=$1 corpus=$build/corpus/$1 rc=0 dict=$root/tests/fuzz/$1.dict
    [ -f "$dict" ] || dict=$root/tests/fuzz/json.dict
    mkdir -p "$corpus"
    rm -f "$out/$t-"*
    "$build/tests/fuzz/$t" -max_total_time="$share" -max_len=16384 -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -dict="$dict" -artifact_prefix="$out/$t-" \
        "$corpus" "$root/tests/fuzz/corpus/$t" >"$out/$t.log" 2>&1 || rc=$?
    local runs found
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log" | tail -1)
    found=$(find "$out" -maxdepth 1 -name "$t-*" | wc -l)
    [ "$rc" -eq 0 ] || [ "$found" -gt 0 ] || found=1
    printf '%-20s %12s executions in %5s s, %s findings\n' "$t" "${runs:-?}" "$share" "$found"
    if [ "$found" -gt 0 ]; then
        grep -E 'ERROR|SUMMARY|runtime error|==[0-9]+==' "$out/$t.log" | head -20 || true
        echo "  (log: $out/$t.log)"
        return 1
    fi
}

echo "fuzzing ${#targets[@]} targets for ${seconds} s in all (${share} s each, ${parallel} at a time)"
failed=0
pids=()
for t in "${targets[@]}"; do
    run "$t" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$parallel" ]; then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
    fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
[ "$failed" -eq 0 ] && echo "fuzzing found nothing" || echo "fuzzing found problems"
exit "$failed"

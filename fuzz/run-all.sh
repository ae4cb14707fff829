#!/usr/bin/env bash
# run-all.sh [SECONDS] [BUILD_DIR]: builds every fuzz target with clang
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs each for
# SECONDS (60): the directory walker (run-discbrowser-smoke.sh), then the
# virtual drive's cue sheet, cdrdao TOC, CloneCD and drive file parsers, its Nero NRG and MDS readers, its command
# engine, its WAVE and FLAC readers, and a drive's twin (drivetwin's layout and
# writers read back by the drive), each from the seeds in fuzz/seeds/
# and a corpus kept in BUILD_DIR.
# Exits nonzero at the first target that finds a crash, a leak or a timeout;
# the input that did it is left in the working folder as crash-*, leak-* or
# timeout-*.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../../build-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)

"$here/run-discbrowser-smoke.sh" "$seconds" "$build"

for target in cue toc nrg mds ccd drive engine wave flac chd twin; do
    corpus=$build/corpus/$target
    mkdir -p "$corpus"
    max_len=4096
    case $target in wave | flac | chd | nrg) max_len=16384 ;; esac  # a few frames of audio, a small CHD, a few sectors of an NRG
    echo "== vdrive_${target}_fuzz: ${seconds} s"
    "$build/vdrive_${target}_fuzz" -max_total_time="$seconds" -max_len=$max_len -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus" "$here/seeds/$target" 2>&1 | grep -av '^-ERR: ' |
        grep -aE '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|ERROR|SUMMARY|runtime error|^artifact'
    status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || exit "$status"
done

#!/usr/bin/env bash
# run-discbrowser-smoke.sh [SECONDS] [BUILD_DIR]: builds the walker's fuzz
# target with clang, seeds a corpus from the hand-made discs of the tests
# (the ISO 9660 and Joliet trees of browse.iso, a deep chain, directories
# that point to themselves one sector higher, stairs of directories each
# covering the rest of the disc), and fuzzes for SECONDS (60) with discs of
# up to 512 sectors.
# Exits nonzero when the fuzzer finds a crash, a leak or a timeout.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../../build-discbrowser-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)
CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 >/dev/null

work=$build/smoke
rm -rf "$work/discs" "$work/seeds"
mkdir -p "$work/discs" "$work/seeds" "$work/corpus"
"$build/discbrowser_craft" "$work/discs"
seed() { # NAME FLAG IMAGE SECTORS: the flag byte and SECTORS sectors from LBA 16
    { printf "\\x$2"; head -c $(((16 + $4) * 2048)) "$3" | tail -c +$((16 * 2048 + 1)); } >"$work/seeds/$1"
}
seed browse-iso 00 "$work/discs/browse.iso" 20
seed browse-joliet 01 "$work/discs/browse.iso" 20
seed sizes 00 "$work/discs/sizes.iso" 12
seed chain 00 "$work/discs/chain.iso" 40
seed self 00 "$work/discs/self.iso" 30
seed stairs-iso 00 "$work/discs/stairs.iso" 420
seed stairs-joliet 01 "$work/discs/stairs.iso" 420

cd "$work"
# The walker's own notes on damaged trees ("-ERR: directory at LBA ...") are
# left out of what the fuzzer prints.
set +e
"$build/discbrowser_walker_fuzz" -max_total_time="$seconds" -max_len=$((512 * 2048 + 1)) -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 corpus seeds 2>&1 | grep -av '^-ERR: directory at LBA'
exit "${PIPESTATUS[0]}"

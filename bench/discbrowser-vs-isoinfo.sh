#!/usr/bin/env bash
# discbrowser-vs-isoinfo.sh BIN_DIR [WORK_DIR] [RUNS]: discbrowser beside
# isoinfo and iso-read on the same images in the same run.
#
#   listing     an image of 10,000 files in 100 folders: `discbrowser IMG 0`
#               against `isoinfo -l -i IMG`
#   extraction  a 256 MiB file: `discbrowser IMG out START SIZE` against
#               `iso-read -i IMG -e "/BIG.BIN;1" -o out`
#
# discbrowser reads the image through the virtual drive on the pass-through
# road (an absolute path) and on the ASPI road. Each
# command runs RUNS times (5); the best wall-clock time counts. Prints the
# times and the ratios discbrowser / peer (below 1: discbrowser is faster).
set -euo pipefail
bin=$(cd "$1" && pwd)
work=${2:-/tmp/discbrowser-bench}
runs=${3:-5}
mkdir -p "$work"
cd "$work"
unset VIRTUAL_TIME VDRIVE_TRACE
export WNASPI32_HOST=0

if [ ! -f files.iso ]; then
    rm -rf files
    for d in $(seq -w 1 100); do
        mkdir -p "files/FOLDER_$d"
        for f in $(seq -w 1 100); do printf 'file %s of folder %s\n' "$f" "$d" >"files/FOLDER_$d/FILE_$f.TXT"; done
    done
    genisoimage -quiet -J -o files.iso files
fi
if [ ! -f big.iso ]; then
    rm -rf big
    mkdir -p big
    head -c $((256 * 1024 * 1024)) < <(yes "256 MiB of discbrowser bench data") >big/BIG.BIN
    genisoimage -quiet -o big.iso big
fi

best_ms() { # COMMAND...: the best of RUNS wall-clock times, in milliseconds
    local best=999999999 start end ms
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        ms=$(((end - start) / 1000000))
        [ "$ms" -lt "$best" ] && best=$ms
    done
    echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# The listing must be whole: as many file rows as isoinfo lists files.
rows=$("$bin/discbrowser" "$work/files.iso" 0 | grep -ac 'FILE_.*;1')
[ "$rows" -eq 10000 ] || { echo "discbrowser listed $rows files, not 10000" >&2; exit 1; }

list_ours=$(best_ms "$bin/discbrowser" "$work/files.iso" 0)
list_aspi=$(WNASPI32_DRIVES="1.0=$work/files.iso" best_ms "$bin/discbrowser" 1.0 0)
list_peer=$(best_ms isoinfo -l -i "$work/files.iso")

read -r start size < <(isoinfo -l -i big.iso | sed -n 's/^.\{10\} *[0-9]* *[0-9]* *[0-9]* *\([0-9]*\) .* \[ *\([0-9]*\) [0-9a-f]*\]  BIG.BIN;1 $/\2 \1/p')
extract_ours=$(best_ms "$bin/discbrowser" "$work/big.iso" "$work/out-ours" "$start" "$size")
cmp "$work/out-ours" big/BIG.BIN
extract_aspi=$(WNASPI32_DRIVES="1.0=$work/big.iso" best_ms "$bin/discbrowser" 1.0 "$work/out-ours" "$start" "$size")
cmp "$work/out-ours" big/BIG.BIN
extract_peer=$(best_ms iso-read -i "$work/big.iso" -e "/BIG.BIN;1" -o "$work/out-peer")
cmp "$work/out-peer" big/BIG.BIN
rm -f "$work/out-ours" "$work/out-peer"

printf '%-44s %8s %8s %7s\n' "" discbrowser peer ratio
printf '%-44s %6d ms %5d ms %7s\n' "listing 10,000 files (pass-through) vs isoinfo -l" "$list_ours" "$list_peer" "$(ratio "$list_ours" "$list_peer")"
printf '%-44s %6d ms %5d ms %7s\n' "listing 10,000 files (ASPI) vs isoinfo -l" "$list_aspi" "$list_peer" "$(ratio "$list_aspi" "$list_peer")"
printf '%-44s %6d ms %5d ms %7s\n' "extracting 256 MiB (pass-through) vs iso-read" "$extract_ours" "$extract_peer" "$(ratio "$extract_ours" "$extract_peer")"
printf '%-44s %6d ms %5d ms %7s\n' "extracting 256 MiB (ASPI) vs iso-read" "$extract_aspi" "$extract_peer" "$(ratio "$extract_aspi" "$extract_peer")"

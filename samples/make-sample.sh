#!/usr/bin/env bash
# make-sample.sh [OUT_DIR]: makes the sample disc the demo runs on (default:
# beside this script). A mixed-mode disc as a cue sheet:
#   track 1  Mode 1 data: an ISO 9660 file system with Joliet names, nested
#            folders, mastered by xorriso (sample-data.iso)
#   track 2  audio: a 2-second pregap, then 3 seconds of a 441 Hz square wave
#            (sample-audio.bin), ISRC DECDK2600001
#   catalog number 7612345678900
# The dates inside the file system are fixed (SOURCE_DATE_EPOCH), so the
# image comes out the same on every run.
set -euo pipefail
out=${1:-$(cd "$(dirname "$0")" && pwd)}
mkdir -p "$out"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/DOCS/MANUAL" "$tree/MUSIC" "$tree/DATA/LEVEL1/LEVEL2/LEVEL3"
printf 'The cdkit sample disc.\r\nTrack 1 holds this file system; track 2 is a 441 Hz tone of 3 seconds after a 2-second pregap.\r\n' >"$tree/README.TXT"
printf 'Chapter 1: listing a disc with discbrowser.\r\n' >"$tree/DOCS/MANUAL/CHAPTER1.TXT"
printf 'Chapter 2: raw sectors with rawgrab and subdecode.\r\n' >"$tree/DOCS/MANUAL/CHAPTER2.TXT"
printf 'Joliet keeps this long name; ISO 9660 shortens it.\r\n' >"$tree/DOCS/A long file name for Joliet.txt"
printf '1  data  ISO 9660 + Joliet\r\n2  audio 441 Hz, 3 s, ISRC DECDK2600001\r\n' >"$tree/MUSIC/TRACKS.TXT"
printf 'Four folders down.\r\n' >"$tree/DATA/LEVEL1/LEVEL2/LEVEL3/DEEP.TXT"
head -c 5000 /dev/zero | tr '\0' 'x' >"$tree/DATA/LEVEL1/FILLER.BIN"
find "$tree" -exec touch -d '2026-12-16 12:00:00 UTC' {} +

SOURCE_DATE_EPOCH=1797422400 xorriso -as mkisofs -quiet -J -V CDKIT_SAMPLE -o "$out/sample-data.iso" "$tree"

# 225 sectors of 16-bit stereo samples: 50 frames at +8192, 50 at -8192.
high=$(printf '\\x00\\x20\\x00\\x20%.0s' $(seq 50))
low=$(printf '\\x00\\xe0\\x00\\xe0%.0s' $(seq 50))
for _ in $(seq $((225 * 2352 / 400))); do printf "$high$low"; done >"$out/sample-audio.bin"

cat >"$out/sample.cue" <<'CUE'
CATALOG 7612345678900
FILE "sample-data.iso" BINARY
  TRACK 01 MODE1/2048
    INDEX 01 00:00:00
FILE "sample-audio.bin" BINARY
  TRACK 02 AUDIO
    ISRC DECDK2600001
    PREGAP 00:02:00
    INDEX 01 00:00:00
CUE

cat >"$out/sample.drive" <<'DRIVE'
# The sample disc in a TEAC drive that reads disc bar codes and catalog
# numbers. Keys: libs/virtual_drive/README.md.
image = sample.cue
vendor = TEAC
product = CD-532E
revision = 1.0A
read_bar_code = yes
read_upc = yes
bar_code = 01 23 45 67 89 AB CD EF
DRIVE

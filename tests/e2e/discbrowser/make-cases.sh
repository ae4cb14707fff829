#!/usr/bin/env bash
# make-cases.sh: writes the discbrowser end-to-end cases beside this script.
#
# The expected bytes come from the program's documented texts and formats
# (banner, dedication in code page 866, usage, headings, "%3X  %10d",
# "%-10d|%-10d|", "bytes left %15d\r", "+OK\t\t\t\t\n") and from the layout
# of the hand-made discs (tests/unit/discbrowser/craft_images.cpp), never
# from what the program printed. Run it again after changing a case here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../case-texts.sh"
D='$FIX/discbrowser'

banner() {
    printf "DISCBROWSER'ed for SCSI/IDE CD-ROM by Varnhold\n"
    printf '* * специально для журнала Зелмар * *\n\n' | iconv -f UTF-8 -t CP866
}
usage() {
    printf 'USAGE:\t"discbrowser.exe CD"                          for display TOC\n'
    printf '\t"discbrowser.exe CD start_LBA [-Juliet]"      for dir'"'"'ed\n'
    printf '\t"discbrowser.exe CD file_name start_LBA size" for dir'"'"'ed\n\n'
    printf '\tCD      - is adapterID.targetID or \\\\.\\X:\n'
    printf '\t-Juliet - select Joliet file system\n\n'
}
# The bus listing: a blank line, then "%d.%d <-- %s (%d)\n" per drive; the
# inquiry text runs from the vendor field through 20 blank vendor-specific bytes.
bus_line() { printf '%s <-- %-8s%-16s%-4s%20s (5)\n' "$1" "$2" "$3" "$4" ""; }
bus() {
    printf '\n'
    bus_line 1.0 TEAC 'VIRTUAL CD-ROM' 1.00
    bus_line 2.1 PLEXTOR 'CD-R   PREMIUM' 1.06
}
identifier_ok() { printf 'Standard Identifier...........CD001\n'; }
listing_heading() { printf 'start      size       name\n--------------------------\n'; }
track_heading() { printf 'track  StartLBA\n---------------\n'; }
# iso_row START SIZE NAME IDENTIFIER_LENGTH PATH
iso_row() {
    printf '%-10d|%-10d|%s' "$1" "$2" "$3"
    local pad=$((14 - $4))
    [ $pad -gt 0 ] && printf "%${pad}s" ""
    printf '\t(%s)\n' "$5"
}
joliet_row() { printf '%-10d|%-10d|%s\n' "$1" "$2" "$3"; }
progress() { for n in "$@"; do printf 'bytes left %15d\r' "$n"; done; }
ok() { printf '+OK\t\t\t\t\n'; }
pauses() { for _ in $(seq 1 "$1"); do echo "sleep 500"; done; }

# browse.iso: ISO 9660 directories / 19, SUB 20, DEEP 21, EMPTY_DIR 22;
# Joliet 23 to 26 in the same order; files from 27 in walk order.
browse_iso() {
    iso_row 19 2048 . 1 /root/
    iso_row 19 2048 .. 1 $'/root/\x01'
    iso_row 27 10 'A;1' 3 '/root/A;1'
    iso_row 28 2048 'AB;1' 4 '/root/AB;1'
    iso_row 29 700 'ODD_NAME.TXT;1' 14 '/root/ODD_NAME.TXT;1'
    iso_row 30 0 'LONGER_NAME_OF_30_CHARS.DAT;1' 29 '/root/LONGER_NAME_OF_30_CHARS.DAT;1'
    iso_row 30 3 'PCT%D%S%N;1' 11 '/root/PCT%D%S%N;1'
    iso_row 31 1 $'C\x07\x1F\x09;1' 6 $'/root/C\x07\x1F\x09;1'
    iso_row 20 2048 SUB 3 /root/SUB
    iso_row 20 2048 . 1 /root/SUB/
    iso_row 19 2048 .. 1 $'/root/SUB/\x01'
    iso_row 32 5000 'INNER.TXT;1' 11 '/root/SUB/INNER.TXT;1'
    iso_row 21 2048 DEEP 4 /root/SUB/DEEP
    iso_row 21 2048 . 1 /root/SUB/DEEP/
    iso_row 20 2048 .. 1 $'/root/SUB/DEEP/\x01'
    iso_row 35 7 'X;1' 3 '/root/SUB/DEEP/X;1'
    iso_row 22 2048 EMPTY_DIR 9 /root/EMPTY_DIR
    iso_row 22 2048 . 1 /root/EMPTY_DIR/
    iso_row 19 2048 .. 1 $'/root/EMPTY_DIR/\x01'
}
browse_joliet() {
    joliet_row 23 2048 .
    joliet_row 23 2048 ..
    joliet_row 27 10 a
    joliet_row 28 2048 ab
    joliet_row 29 700 'Odd name.txt'
    joliet_row 30 0 'A longer name of thirty chars'
    joliet_row 30 3 '100% %s%n'
    joliet_row 31 1 $'\xe9t\xe9'                 # U+00E9 as the one byte E9h
    joliet_row 24 2048 Sub
    joliet_row 24 2048 .
    joliet_row 23 2048 ..
    joliet_row 32 5000 Inner.txt
    joliet_row 25 2048 Deep
    joliet_row 25 2048 .
    joliet_row 24 2048 ..
    joliet_row 35 7 'Дом €'                       # above U+00FF: UTF-8
    joliet_row 26 2048 'Empty dir'
    joliet_row 26 2048 .
    joliet_row 23 2048 ..
}
# chain.iso: directory level L at LBA 19 + L, each with ".", ".." and "D";
# levels 0 to 128 are listed, the "D" of level 128 is not entered.
chain_listing() {
    local path=/root level
    for level in $(seq 0 128); do
        iso_row $((19 + level)) 2048 . 1 "$path/"
        iso_row $((level == 0 ? 19 : 18 + level)) 2048 .. 1 "$path/"$'\x01'
        iso_row $((20 + level)) 2048 D 1 "$path/D"
        path="$path/D"
    done
}
# self.iso: every sector S from 19 to 78 holds ".", ".." (both S, 4096) and
# AGAIN (S + 1, 4096). Each directory is entered once, through the first
# sector that names it, and each sector is listed once: on the way back each
# directory's second sector was listed already (79, past the image, fails once).
self_rows() { # SECTOR PATH
    iso_row "$1" 4096 . 1 "$2/"
    iso_row "$1" 4096 .. 1 "$2/"$'\x01'
    iso_row $(($1 + 1)) 4096 AGAIN 5 "$2/AGAIN"
}
self_listing() {
    local path=/root s
    for s in $(seq 19 78); do self_rows "$s" "$path"; path="$path/AGAIN"; done
}
self_errors() {
    for s in $(seq 77 -1 19); do
        printf -- '-ERR: directory at LBA %d reaches sector %d, listed already; the rest not listed\a\n' "$s" $((s + 1))
    done
}

case_dir() { # NAME CMD: a fresh case folder with its command line
    dir=$here/$1
    rm -rf "$dir"
    mkdir -p "$dir"
    printf '%s\n' "$2" >"$dir/cmd"
}
two_drives="WNASPI32_DRIVES=\"1.0=$D/browse.iso;2.1=$D/plextor.drive\""
# ---------------------------------------------------------------- cases

case_dir no-arguments 'discbrowser'
echo "$two_drives" >"$dir/env"
{ banner; printf '       SCSI_INQUITY via ASPI32\n%s\n' -------------------------------------; bus; } >"$dir/expected.stdout"
usage >"$dir/expected.stderr"

case_dir five-arguments 'discbrowser 1.0 a b c d'
banner >"$dir/expected.stdout"

case_dir tracks-one-track "discbrowser \"$D/sizes.iso\""
{ banner; track_heading; printf '  1           0\n AA          28\n'; } >"$dir/expected.stdout"

case_dir tracks-many-tracks 'discbrowser 1.0'
echo "WNASPI32_DRIVES=\"1.0=$D/tracks.cue\"" >"$dir/env"
{
    banner; track_heading
    for t in $(seq 1 17); do printf '%3X  %10d\n' "$t" $(((t - 1) * 10)); done
    printf ' AA         170\n'
} >"$dir/expected.stdout"

# A track list that could not be read prints its heading and fails.
case_dir tracks-toc-refused 'discbrowser 1.0'
echo "WNASPI32_DRIVES=\"1.0=$D/toc-refused.drive\"" >"$dir/env"
{ banner; track_heading; } >"$dir/expected.stdout"
# READ TOC format 0, allocation length 4096
refusal_lines 05/24/00 43 00 00 00 00 00 00 10 00 00 00 00 >"$dir/expected.stderr"
echo 1 >"$dir/expected.status"

# The image is refused: the loader's one line names the image and its fault
# (the fixture folder written as FIX), and the run ends there.
case_dir tracks-image-refused \
    'discbrowser "$FIX/discbrowser/refused.cue" 2>"$WORK/err"; status=$?; sed "s|$FIX|FIX|g" "$WORK/err" >&2; exit $status'
banner >"$dir/expected.stdout"
printf -- '-ERR: FIX/discbrowser/refused.cue:1: cannot open the data file "gone.bin"\n' >"$dir/expected.stderr"
echo 1 >"$dir/expected.status"

# A device text that reaches no drive: a relative path is no path but a
# vendor text, and neither it nor a vendor's name is found on the bus.
for pair in relative-path:sample.drive vendor-text:XYZZY; do
    text=${pair#*:}
    case_dir "tracks-not-found-${pair%%:*}" "discbrowser $text"
    echo "$two_drives" >"$dir/env"
    banner >"$dir/expected.stdout"
    printf -- '-ERR: no drive found for "%s": no inquiry text on the ASPI bus holds it (a path begins with / or \\\\.\\)\n' "$text" >"$dir/expected.stderr"
    windows_twin "$dir/expected.stderr"
    echo 1 >"$dir/expected.status"
done

# "?" lists the drives instead of reading a table of contents.
case_dir tracks-listing-device 'discbrowser "?"'
echo "$two_drives" >"$dir/env"
{ banner; track_heading; bus; } >"$dir/expected.stdout"
echo 1 >"$dir/expected.status"

case_dir volume-check-fails "discbrowser \"$D/blank.iso\" 0"
{ banner; printf 'Standard Identifier...........\0\0\0\0\0 (NOT "CD001"!)\a\n'; } >"$dir/expected.stdout"
echo 1 >"$dir/expected.status"

case_dir iso-listing "discbrowser \"$D/browse.iso\" 0"
{ banner; identifier_ok; listing_heading; browse_iso; } >"$dir/expected.stdout"
: >"$dir/expected.clock"   # every sector reads at the first try

case_dir iso-listing-aspi 'discbrowser 1.0 0'
echo "$two_drives" >"$dir/env"
{ banner; identifier_ok; listing_heading; browse_iso; } >"$dir/expected.stdout"

case_dir juliet-option-lists-iso 'discbrowser 1.0 0 -Juliet'
echo "$two_drives" >"$dir/env"
{ banner; identifier_ok; listing_heading; browse_iso; } >"$dir/expected.stdout"

case_dir joliet-listing 'discbrowser 1.0 0 -Joliet'
echo "$two_drives" >"$dir/env"
{ banner; identifier_ok; listing_heading; browse_joliet; } >"$dir/expected.stdout"

case_dir joliet-listing-pass-through "discbrowser \"$D/browse.iso\" 0 Joliet"
{ banner; identifier_ok; listing_heading; browse_joliet; } >"$dir/expected.stdout"

# sizes.iso has no Joliet descriptor: sector 17 is the set terminator, whose
# bytes 156 to 189 are zeros, a root of extent 0 and length 0.
case_dir joliet-on-disc-without-joliet "discbrowser \"$D/sizes.iso\" 0 Joliet"
{ banner; identifier_ok; listing_heading; } >"$dir/expected.stdout"

# Numbers on the command line are numbers: text that is none is refused with
# the usage before anything is read or made.
case_dir start-not-a-number "discbrowser \"$D/browse.iso\" start"
banner >"$dir/expected.stdout"
{ printf -- '-ERR: start_LBA "start" is not a number, nothing done\a\n'; usage; } >"$dir/expected.stderr"
echo 1 >"$dir/expected.status"

case_dir listing-device-text "discbrowser \"?\" 0"
echo "$two_drives" >"$dir/env"
{ banner; for _ in 1 2 3 4 5; do bus; done; } >"$dir/expected.stdout"
pauses 5 >"$dir/expected.clock"
echo 1 >"$dir/expected.status"

case_dir vendor-search-rewrites-once 'discbrowser TEAC 0'
printf '%s\n' "WNASPI32_DRIVES=\"1.0=$D/plextor.drive;2.1=$D/browse.iso\"" 'VDRIVE_TRACE=$WORK/trace' >"$dir/env"
{ banner; identifier_ok; listing_heading; browse_iso; } >"$dir/expected.stdout"
cat >"$dir/check" <<'CHECK'
# The search sends INQUIRY to the two drives once; every READ CD of the run
# then goes straight to 2.1, the drive whose inquiry text holds "TEAC".
set -e
[ "$(grep -c ' 12 00 00 00 FF ' trace)" -eq 2 ]
[ "$(head -2 trace | cut -d' ' -f1-2 | tr '\n' ' ')" = "1.0 12 2.1 12 " ]
[ "$(tail -n +3 trace | grep -vc '^2\.1 BE ')" -eq 0 ]
[ "$(tail -n +3 trace | wc -l)" -eq 6 ]   # descriptor twice, then / SUB DEEP EMPTY_DIR
CHECK

extract_case() { # NAME START SIZE [ROAD]
    local name=$1 start=$2 size=$3
    if [ "${4:-}" = aspi ]; then
        case_dir "$name" "discbrowser 1.0 out $start $size"
        echo "WNASPI32_DRIVES=\"1.0=$D/sizes.iso\"" >"$dir/env"
    else
        case_dir "$name" "printf 'old content' >out; discbrowser \"$D/sizes.iso\" out $start $size"
    fi
    printf 'cmp out "$FIX/discbrowser/size-%d.bin"\n' "$size" >"$dir/check"
}
extract_case extract-size-0 20 0
banner >"$dir/expected.stdout"
extract_case extract-size-1 20 1
{ banner; progress 1; ok; } >"$dir/expected.stdout"
extract_case extract-size-5000 21 5000
{ banner; progress 5000 2952 904; ok; } >"$dir/expected.stdout"
echo -n >"$dir/expected.clock"
extract_case extract-size-5000-aspi 21 5000 aspi
{ banner; progress 5000 2952 904; ok; } >"$dir/expected.stdout"
extract_case extract-size-8192 24 8192
{ banner; progress 8192 6144 4096 2048; ok; } >"$dir/expected.stdout"

case_dir extract-read-failure-third-sector "discbrowser \"$D/unreadable.drive\" out 21 5000"
{ banner; progress 5000 2952 904; } >"$dir/expected.stdout"
pauses 5 >"$dir/expected.clock"
echo 1 >"$dir/expected.status"
echo 'cmp out <(head -c 4096 "$FIX/discbrowser/size-5000.bin") && [ "$(stat -c %s out)" -eq 4096 ]' >"$dir/check"

# A drive whose READ CD of LBA 23 (FIVE.BIN's third sector) answers GOOD over
# 16 of the 2048 bytes: the fill behind them shows the short transfer, so the
# sector fails as an unreadable one does (five tries, five pauses), on both
# roads; the first two sectors are kept.
short_drive='printf "image = %s\nanswer = [BE 00 00 00 00 17] 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n" "$FIX/discbrowser/sizes.iso" >short.drive; '
for road in aspi pass-through; do
    device=1.0
    [ $road = pass-through ] && device='"$WORK/short.drive"'
    case_dir "extract-short-transfer-third-sector-$road" "${short_drive}discbrowser $device out 21 5000"
    [ $road = aspi ] && echo 'WNASPI32_DRIVES="1.0=$WORK/short.drive"' >"$dir/env"
    { banner; progress 5000 2952 904; } >"$dir/expected.stdout"
    pauses 5 >"$dir/expected.clock"
    echo 1 >"$dir/expected.status"
    echo 'cmp out <(head -c 4096 "$FIX/discbrowser/size-5000.bin") && [ "$(stat -c %s out)" -eq 4096 ]' >"$dir/check"
done

case_dir extract-listing-device 'discbrowser "?" out 21 10'
echo "$two_drives" >"$dir/env"
{ banner; progress 10; for _ in 1 2 3 4 5; do bus; done; } >"$dir/expected.stdout"
pauses 5 >"$dir/expected.clock"
echo 1 >"$dir/expected.status"
echo '[ -f out ] && [ ! -s out ]' >"$dir/check"

case_dir extract-write-fails "discbrowser \"$D/sizes.iso\" /dev/full 21 5000"
{ banner; progress 5000 2952 904; } >"$dir/expected.stdout"
printf -- '-ERR: write to /dev/full failed, extraction stopped\a\n' >"$dir/expected.stderr"
echo 1 >"$dir/expected.status"

case_dir extract-negative-size "discbrowser \"$D/sizes.iso\" out 21 -5"
banner >"$dir/expected.stdout"
printf -- '-ERR: size is negative, nothing extracted\a\n' >"$dir/expected.stderr"
echo 1 >"$dir/expected.status"
echo '[ ! -e out ]' >"$dir/check"

case_dir extract-size-beyond-32-bits "discbrowser \"$D/sizes.iso\" out 21 4294967296"
banner >"$dir/expected.stdout"
printf -- '-ERR: size out of range (0 to 2147483647), nothing done\a\n' >"$dir/expected.stderr"
echo 1 >"$dir/expected.status"
echo '[ ! -e out ]' >"$dir/check"

case_dir size-not-a-number "discbrowser \"$D/browse.iso\" out 41 abc"
banner >"$dir/expected.stdout"
{ printf -- '-ERR: size "abc" is not a number, nothing done\a\n'; usage; } >"$dir/expected.stderr"
echo 1 >"$dir/expected.status"
echo '[ ! -e out ]' >"$dir/check"

case_dir listing-start-beyond-32-bits "discbrowser \"$D/browse.iso\" 4294967296"
banner >"$dir/expected.stdout"
printf -- '-ERR: start_LBA out of range (-2147483648 to 2147483647), nothing done\a\n' >"$dir/expected.stderr"
echo 1 >"$dir/expected.status"

case_dir thousand-levels-stop-at-depth-bound "discbrowser \"$D/chain.iso\" 0"
{ banner; identifier_ok; listing_heading; chain_listing; } >"$dir/expected.stdout"
printf -- '-ERR: directory at LBA 148 lies deeper than 128 levels, not listed\a\n' >"$dir/expected.stderr"
: >"$dir/expected.clock"

case_dir directory-pointing-to-itself-higher "discbrowser \"$D/self.iso\" 0"
{ banner; identifier_ok; listing_heading; self_listing; } >"$dir/expected.stdout"
# The last directory, at 78, points at 79, past the disc: READ CD of sector
# 79 (user data) is refused; the listing is not whole and ends with status 1.
{
    printf -- '-ERR: directory at LBA 79 cannot be read, not listed\a\n'
    refusal_lines 05/21/00 BE 00 00 00 00 4F 00 00 01 10 00 00
    self_errors
} >"$dir/expected.stderr"
echo 1 >"$dir/expected.status"
pauses 5 >"$dir/expected.clock"

# ------------------------------------------- discs mastered by other tools
# The start and size of every entry agree with isoinfo -l, Joliet names with
# isoinfo -J, and every extracted file is identical to its source.
for tool in xorriso genisoimage; do
    img="$D/tree-$tool.iso"
    case_dir "peer-$tool-listing-matches-isoinfo" "discbrowser \"$img\" 0 >listing.txt"
    cat >"$dir/check" <<CHECK
# "PATH START SIZE" for every row: ours from the path column ("." and ".."
# rows carry the bytes 00h and 01h, which end or end in the path text)...
set -euo pipefail
img="$img"
CHECK
    cat >>"$dir/check" <<'CHECK'
[ "$(sed -n 4p listing.txt)" = "Standard Identifier...........CD001" ]
tail -n +7 listing.txt | sed -e 's/^\([-0-9]*\) *|\([-0-9]*\) *|.*\t(\/root\(.*\))$/\3 \1 \2/' \
    -e 's/^\(.*\)\/ \([0-9]*\) \([0-9]*\)$/\1\/. \2 \3/' -e 's/^\(.*\)\/\x01 /\1\/.. /' | sort >ours
# ... and isoinfo's from its "Directory listing of" blocks.
isoinfo -l -i "$img" | sed -n -e '/^Directory listing of /{s/^Directory listing of //;h;d;}' \
    -e 's/^.\{10\} *[0-9]* *[0-9]* *[0-9]* *\([0-9]*\) .* \[ *\([0-9]*\) [0-9a-f]*\]  \(.*\) $/\1 \2 \3/;T' \
    -e 'G;s/^\([0-9]*\) \([0-9]*\) \(.*\)\n\(.*\)$/\4\3 \2 \1/p' | sort >theirs
[ "$(wc -l <theirs)" -gt 500 ]
diff ours theirs
CHECK

    case_dir "peer-$tool-joliet-names-match-isoinfo" "discbrowser \"$img\" 0 -Joliet >listing.txt"
    printf 'set -euo pipefail\nimg="%s"\n' "$img" >"$dir/check"
    cat >>"$dir/check" <<'CHECK'
tail -n +7 listing.txt | sed 's/^\([-0-9]*\) *|\([-0-9]*\) *|\(.*\)$/\3 \1 \2/' | sort >ours
isoinfo -J -l -i "$img" |
    sed -n 's/^.\{10\} *[0-9]* *[0-9]* *[0-9]* *\([0-9]*\) .* \[ *\([0-9]*\) [0-9a-f]*\]  \(.*\) $/\3 \2 \1/p' | sort >theirs
[ "$(wc -l <theirs)" -gt 500 ]
grep -q '^[a-z0-9_]*\.dat ' theirs   # names in lower case come through as recorded
diff ours theirs
CHECK

    case_dir "peer-$tool-every-file-extracts-identical" "$(cat <<CMD
img="$img"
CMD
)"
    cat >>"$dir/cmd" <<'CMD'
# Every file row of the ISO 9660 listing, extracted under its start and size.
discbrowser "$img" 0 >listing.txt
mkdir extracted
grep -a $'\t(/root/.*;1)$' listing.txt | while IFS='|' read -r start size rest; do
    discbrowser "$img" "extracted/$((start))-$((size))" $start $size >/dev/null || echo "failed: $start $size"
done
CMD
    printf 'set -euo pipefail\nimg="%s"\n' "$img" >"$dir/check"
    cat >>"$dir/check" <<'CHECK'
# isoinfo tells where each source file lies (by its Joliet name, which is the
# source's own); the file extracted from there must be the source itself.
isoinfo -J -l -i "$img" | sed -n -e '/^Directory listing of /{s/^Directory listing of //;h;d;}' \
    -e 's/^-.\{9\} *[0-9]* *[0-9]* *[0-9]* *\([0-9]*\) .* \[ *\([0-9]*\) [0-9a-f]*\]  \(.*\) $/\2-\1 \3/;T' \
    -e 'G;s/^\([0-9-]*\) \(.*\)\n\(.*\)$/\1 \3\2/p' >places
[ "$(wc -l <places)" -ge 400 ]
[ "$(wc -l <places)" -eq "$(find "$FIX/discbrowser/tree" -type f | wc -l)" ]
# Each source and the file extracted from its place, hashed in a few
# processes, line by line in the order of places.
hashes() { tr '\n' '\0' | xargs -0 sha256sum | cut -d' ' -f1; }
cut -d' ' -f2- places | sed "s|^|$FIX/discbrowser/tree|" | hashes >sources
cut -d' ' -f1 places | sed 's|^|extracted/|' | hashes >copies
diff <(paste -d' ' sources places) <(paste -d' ' copies places)
[ "$(ls extracted | wc -l)" -eq "$(cut -d' ' -f1 places | sort -u | wc -l)" ]
CHECK
done

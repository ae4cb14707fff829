# case-texts.sh: texts several programs share, sourced by the make-cases
# scripts.
#
#   refusal_lines KK/AA/QQ BYTE...  the two lines a program adds on standard
#       error after its own message when a drive refuses a command: the CDB
#       as it was sent and the drive's sense, decoded with the MMC names
#   windows_twin FILE  FILE.windows: the device texts' hint as the Windows
#       programs give it (no POSIX path there)
#
# The programs send their CDBs in a 12-byte block, so a 10-byte command is
# shown with two zero bytes after it.

declare -A SENSE_NAMES=(
    [01/17/01]='RECOVERED ERROR, RECOVERED DATA WITH RETRIES'
    [02/3A/00]='NOT READY, MEDIUM NOT PRESENT'
    [03/11/00]='MEDIUM ERROR, UNRECOVERED READ ERROR'
    [05/21/00]='ILLEGAL REQUEST, LOGICAL BLOCK ADDRESS OUT OF RANGE'
    [05/24/00]='ILLEGAL REQUEST, INVALID FIELD IN CDB'
)

refusal_lines() {
    local sense=$1
    shift
    printf '  CDB:'
    printf ' %s' "$@"
    printf '\n  sense: %s %s\n' "$sense" "${SENSE_NAMES[$sense]:?a sense not named in case-texts.sh}"
}

windows_twin() {
    sed 's|(a path begins with / or \\\\.\\)|(a device path begins with \\\\.\\)|' "$1" >"$1.windows"
}

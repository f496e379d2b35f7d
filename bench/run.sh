#!/usr/bin/env bash
# Times zeplo beside cat, grep and ripgrep on the inputs of gen.py, then
# its start-up, each finder of zeplo_bench beside the one before it, the
# hostile inputs and its peak memory; and, when named, an older zeplo
# and zeplo_bench in the same rounds.
# Installs nothing: it says what is missing and stops. Run without its
# three arguments, it says what it would write and where, and writes
# nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The disk a run needs for inputs of MiB in the directory named by path,
# in MiB, as gen.py and measure.py write it (measured at 32 and 64 MiB):
# the binary, the dense text and the four hostile inputs of a quarter,
# MiB each; the text without line feeds, at most 256; the small files,
# 40 in blocks of 4 KiB; the listings, 0.384 x MiB for the text and 23
# for the small files, plus 0.6 for each byte of the path, which grep
# and rg write on each of their 294,103 lines; with an old zeplo, its
# listings, 0.125 x MiB for the text and 6 for the small files; and for
# a while the largest head of the binary that the memory table makes,
# one at a time.
need_mib() {
	local mib=$1 path=$2 old=$3 head=0 listings=0
	[ "$mib" -gt 128 ] && head=128
	[ "$mib" -gt 512 ] && head=512
	[ "$old" -eq 1 ] && listings=$(((mib * 125 + 999) / 1000 + 6))
	echo $(((mib * 34 + 9) / 10 + (mib < 256 ? mib : 256) + 62 +
	    (${#path} * 6 + 9) / 10 + head + listings))
}

usage() {
	local example
	example=$(realpath -m build/bench-data)
	cat >&2 <<EOF
usage: bench/run.sh [-b BENCH] [-o OLD] [-p OLD_BENCH] ZEPLO DATA MiB
  ZEPLO  the program to time, such as build/zeplo
  DATA   where the inputs and listings go, such as build/bench-data; they
         are kept for the next run: remove DATA to free the disk
  MiB    the size of the large inputs, a multiple of 8, such as 1024
  BENCH  zeplo_bench, whose finders are timed side by side; by default
         the one beside ZEPLO (bench/zeplo_bench in its build directory)
         or the dev preset's, build-dev/bench/zeplo_bench
  OLD    an older zeplo, timed in the same rounds as ZEPLO, its listings,
         messages and statuses compared with ZEPLO's
  OLD_BENCH  an older zeplo_bench, run in the same rounds as BENCH
RUNS (10 by default) sets the rounds.
It writes about 3.4 x MiB + the smaller of MiB and 256 + 62 MiB into DATA,
plus 0.6 MiB for each byte of DATA's full path name, with OLD 0.125 x
MiB + 6 more; while it measures memory 128 MiB more when MiB is above 128,
512 when above 512; and zeplo_bench writes 64 MiB into /tmp while it runs.
bench/run.sh build/zeplo build/bench-data 1024 would write $(need_mib 1024 "$example" 0) MiB
into $example and keep $(($(need_mib 1024 "$example" 0) - 512)) MiB there.
EOF
	exit 2
}

bench='' old='' old_bench=''
while getopts b:o:p: opt; do
	case $opt in
	b) bench=$OPTARG ;;
	o) old=$OPTARG ;;
	p) old_bench=$OPTARG ;;
	*) usage ;;
	esac
done
shift $((OPTIND - 1))
[ $# -eq 3 ] || usage
zeplo=$1 data=$2 mib=$3
case $mib in
'' | *[!0-9]*) usage ;;
esac
# gen.py writes the text in blocks of 8 MiB.
if [ "$mib" -lt 8 ] || [ $((mib % 8)) -ne 0 ]; then
	usage
fi

missing=()
for tool in python3 rg grep cat /usr/bin/time; do
	command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ "${#missing[@]}" -gt 0 ]; then
	echo "bench/run.sh: missing: ${missing[*]}" >&2
	echo "bench/run.sh: they come in the Debian packages python3," \
	    "ripgrep and time" >&2
	exit 1
fi
[ -x "$zeplo" ] || { echo "bench/run.sh: no program at $zeplo" >&2; exit 1; }
if [ -z "$bench" ]; then
	for at in "$(dirname "$zeplo")/bench/zeplo_bench" \
	    "$here/../build-dev/bench/zeplo_bench"; do
		[ -x "$at" ] && { bench=$at; break; }
	done
	if [ -z "$bench" ]; then
		echo "bench/run.sh: no zeplo_bench beside $zeplo nor in" \
		    "build-dev/bench; build it (cmake --preset dev &&" \
		    "cmake --build --preset dev) or name it with -b" >&2
		exit 1
	fi
fi
programs=("$bench")
[ -n "$old" ] && programs+=("$old")
[ -n "$old_bench" ] && programs+=("$old_bench")
for program in "${programs[@]}"; do
	[ -x "$program" ] ||
		{ echo "bench/run.sh: no program at $program" >&2; exit 1; }
done
zeplo=$(realpath "$zeplo")
bench=$(realpath "$bench")
options=()
[ -n "$old" ] && options+=(--old "$(realpath "$old")")
[ -n "$old_bench" ] && options+=(--old-bench "$(realpath "$old_bench")")

need=$(need_mib "$mib" "$(realpath -m "$data")" "$([ -n "$old" ] && echo 1 || echo 0)")
# The disk that DATA will be on, before anything is made there.
at=$data
while [ ! -d "$at" ]; do
	at=$(dirname "$at")
done
have=$(($(df -Pk "$at" | awk 'NR == 2 {print $4}') / 1024))
held=0
[ -d "$data" ] && held=$(($(du -sk "$data" | cut -f1) / 1024))
echo "bench/run.sh: about $need MiB in $data ($held MiB there now," \
    "$have MiB free), and 64 MiB in /tmp while zeplo_bench runs"
if [ $((have + held)) -lt "$need" ]; then
	echo "bench/run.sh: not enough disk; name another DATA or a smaller" \
	    "MiB" >&2
	exit 1
fi
if [ "$(($(df -Pk /tmp | awk 'NR == 2 {print $4}') / 1024))" -lt 64 ]; then
	echo "bench/run.sh: zeplo_bench needs 64 MiB free in /tmp" >&2
	exit 1
fi
mkdir -p "$data"
data=$(realpath "$data")

if [ ! -f "$data/hostile-keywords.bin" ] ||
    [ "$(stat -c %s "$data/text.txt")" -ne $((mib << 20)) ]; then
	rm -f "$data/nolf.txt"
	python3 "$here/gen.py" "$data" "$mib"
fi
: >"$data/empty"
[ -f "$data/nolf.txt" ] ||
	head -c $((256 << 20)) "$data/text.txt" | tr '\n' ' ' >"$data/nolf.txt"
exec python3 "$here/measure.py" "${options[@]}" "$zeplo" "$bench" "$data" \
    "${RUNS:-10}"

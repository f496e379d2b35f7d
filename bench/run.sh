#!/usr/bin/env bash
# Times zeplo beside cat, grep and ripgrep on the inputs of gen.py, then
# its start-up, the hostile inputs and its peak memory.
# Usage: bench/run.sh [ZEPLO [DATA [MiB]]]
#   ZEPLO  the program to time (build/zeplo)
#   DATA   where the inputs and listings go (build/bench-data); they are
#          kept for the next run: remove DATA to free the disk
#   MiB    the size of the large inputs (1024)
# Installs nothing: it says what is missing and stops.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zeplo=$(realpath "${1:-build/zeplo}")
data=${2:-build/bench-data}
mib=${3:-1024}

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

# The binary and the text of MiB each, four hostile inputs of a quarter,
# 256 MiB without line feeds, 40 MiB of small files, the listings (at
# most a quarter of the text each for zeplo, grep and rg) and two
# temporary heads of the binary for the memory table.
need=$((mib * 3 + (mib < 256 ? mib : 256) + 40 + mib * 3 / 4 + 640))
mkdir -p "$data"
data=$(realpath "$data")
have=$(($(df -Pk "$data" | awk 'NR == 2 {print $4}') / 1024))
held=$(($(du -sk "$data" | cut -f1) / 1024))
echo "bench/run.sh: about $need MiB in $data ($held MiB there now," \
    "$have MiB free)"
if [ $((have + held)) -lt "$need" ]; then
	echo "bench/run.sh: not enough disk; name another DATA or a smaller" \
	    "MiB" >&2
	exit 1
fi

if [ ! -f "$data/hostile-keywords.bin" ] ||
    [ "$(stat -c %s "$data/text.txt")" -ne $((mib << 20)) ]; then
	python3 "$here/gen.py" "$data" "$mib"
fi
: >"$data/empty"
[ -f "$data/nolf.txt" ] ||
	head -c $((256 << 20)) "$data/text.txt" | tr '\n' ' ' >"$data/nolf.txt"

exec python3 "$here/measure.py" "$zeplo" "$data" "${RUNS:-10}"

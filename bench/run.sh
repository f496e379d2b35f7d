#!/usr/bin/env bash
# Times zeplo beside cat, grep and ripgrep on the inputs of gen.py and
# prints the medians with their ratios, then zeplo's start-up and peak
# memory. Usage: bench/run.sh [ZEPLO [DATA [MiB]]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zeplo=$(realpath "${1:-build/zeplo}")
data=${2:-build/bench-data}
mib=${3:-1024}
runs=${RUNS:-10}

for tool in hyperfine rg; do
	if ! command -v "$tool" >/dev/null; then
		apt-get install -y --no-install-recommends \
		    "$([ "$tool" = rg ] && echo ripgrep || echo "$tool")"
	fi
done
mkdir -p "$data"
data=$(realpath "$data")
if [ ! -f "$data/hostile-keywords.bin" ] || [ "$(stat -c %s "$data/text.txt")" -ne $((mib << 20)) ]; then
	python3 "$here/gen.py" "$data" "$mib"
fi
cd "$data"
: >empty
[ -f nolf.txt ] || head -c $((256 << 20)) text.txt | tr '\n' ' ' >nolf.txt

# The nearest each tool has to the keyword grammar; zeplo's own limits
# on lengths and bytes are not expressible in all of them.
pattern='\$[A-Za-z]+: [^$]* \$'
out=$data/out
mkdir -p "$out"

time_set() { # name, then the commands
	local name=$1
	shift
	hyperfine --warmup 2 --runs "$runs" --export-json "$out/$name.json" \
	    "$@" >/dev/null
}

time_set binary "cat binary.bin >/dev/null" \
    "$zeplo binary.bin >$out/binary.zeplo" \
    "LC_ALL=C grep -a -o -E '$pattern' binary.bin >$out/binary.grep" \
    "rg -a -o '$pattern' binary.bin >$out/binary.rg"
time_set text "cat text.txt >/dev/null" \
    "$zeplo text.txt >$out/text.zeplo" \
    "LC_ALL=C grep -a -o -E '$pattern' text.txt >$out/text.grep" \
    "rg -a -o '$pattern' text.txt >$out/text.rg"
time_set small "cat small/* >/dev/null" \
    "$zeplo small/* >$out/small.zeplo" \
    "LC_ALL=C grep -a -o -E '$pattern' small/* >$out/small.grep" \
    "rg -j1 -a -o '$pattern' small >$out/small.rg"
hyperfine -N --warmup 20 --runs 500 --export-json "$out/startup.json" \
    "cat empty" "$zeplo -q empty" >/dev/null

hyperfine -N --warmup 1 --runs "$runs" --export-json "$out/hostile.json" \
    "$zeplo -q text.txt" "$zeplo -q hostile-dollars.bin" \
    "$zeplo -q hostile-dollar-letter.bin" "$zeplo -q hostile-unclosed.bin" \
    "$zeplo -q hostile-keywords.bin" --output=null >/dev/null

python3 - "$out" <<'PY'
import json, sys
out = sys.argv[1]
print("| input | cat | zeplo | grep | rg | zeplo/cat | zeplo/grep | zeplo/rg |")
print("|---|---|---|---|---|---|---|---|")
for name in ("binary", "text", "small"):
    r = [x["median"] for x in json.load(open("%s/%s.json" % (out, name)))["results"]]
    print("| %s | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.2f | %.3f | %.3f |" % (
        name, r[0] * 1e3, r[1] * 1e3, r[2] * 1e3, r[3] * 1e3,
        r[1] / r[0], r[1] / r[2], r[1] / r[3]))
r = [x["median"] for x in json.load(open(out + "/startup.json"))["results"]]
print("| empty file | %.2f ms | %.2f ms | | | %.2f | | |" % (
    r[0] * 1e3, r[1] * 1e3, r[1] / r[0]))
print()
print("| zeplo on | time per GiB | against the text |")
print("|---|---|---|")
res = json.load(open(out + "/hostile.json"))["results"]
base = res[0]["median"]
for i, x in enumerate(res):
    per = x["median"] * (1 if i == 0 else 4)
    print("| %s | %.0f ms | %.2f |" % (x["command"].split()[-1],
          per * 1e3, per / base))
PY

echo
echo "| input | peak RSS (KiB) |"
echo "|---|---|"
head -c $((128 << 20)) binary.bin >m128
head -c $((512 << 20)) binary.bin >m512
for f in m128 m512 binary.bin text.txt nolf.txt; do
	rss=$( { /usr/bin/time -f %M "$zeplo" -q "$f" >/dev/null; } 2>&1)
	echo "| $f ($(($(stat -c %s "$f") >> 20)) MiB) | $rss |"
done
rm -f m128 m512
echo
echo "ldd: $(ldd "$zeplo" | awk '{print $1}' | tr '\n' ' ')"

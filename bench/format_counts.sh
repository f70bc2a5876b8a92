#!/bin/bash
# Instruction and simulated cache-miss counts of one render and one parse of
# the format bench's corpus against md4c's md_html on the same bytes, each
# pass counted alone under callgrind (format_bench --passes), and the ratios.
# Counts, unlike times, do not move with the load of a shared machine.
#
# Usage: bench/format_counts.sh [BUILD_DIR] [BYTES]   (defaults: build, 1 MB)
#
# Why the misses too: at 1 MB render + parse take about 3x md4c's
# instructions but about 4x its time, and the simulated misses show where
# the rest likely goes (this machine's counters cannot be read): the hot scan and assembly code of each is larger than the first-level
# instruction cache (md4c's fits), and the runs and text written are
# several times md4c's HTML in bytes. Measured on the way: a locked
# reference count per run taken away (holders counted once per line, and
# a text's runs dropped by counts) saved no time a run of the bench could
# show; the parser and renderer built at -O2 to be smaller ran slower.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
bytes="${2:-1048576}"
bench="$build/bench/format_bench"
[ -x "$bench" ] || { echo "no $bench: build the format_bench target first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Ir Dr Dw I1mr D1mr D1mw of one pass of a kind.
counts() {
  QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --cache-sim=yes --toggle-collect='*counted_passes*' \
    --callgrind-out-file="$work/$1.out" "$bench" --passes "$1" "$bytes" 1 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\) \([0-9]*\) \([0-9]*\) \([0-9]*\) \([0-9]*\) \([0-9]*\).*/\1 \2 \3 \4 \5 \6/p'
}

read -r m_ir _ _ m_i1 m_d1r m_d1w < <(counts md4c)
read -r r_ir _ _ r_i1 r_d1r r_d1w < <(counts render)
read -r p_ir _ _ p_i1 p_d1r p_d1w < <(counts parse)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }
printf '%-14s %14s %14s %14s\n' "$((bytes / 1024)) KB, 1 pass" instructions "I1 misses" "D1 misses"
printf '%-14s %14s %14s %14s\n' md4c "$m_ir" "$m_i1" "$((m_d1r + m_d1w))"
printf '%-14s %14s %14s %14s\n' render "$r_ir" "$r_i1" "$((r_d1r + r_d1w))"
printf '%-14s %14s %14s %14s\n' parse "$p_ir" "$p_i1" "$((p_d1r + p_d1w))"
for k in render parse; do
  ir="${k:0:1}_ir" i1="${k:0:1}_i1" d1r="${k:0:1}_d1r" d1w="${k:0:1}_d1w"
  echo "$k: $(ratio "${!ir}" "$m_ir") md4c's instructions, $(ratio "$((${!d1r} + ${!d1w}))" "$((m_d1r + m_d1w))") its data misses, ${!i1} instruction misses to its $m_i1"
done
echo "render+parse: $(ratio "$((r_ir + p_ir))" "$m_ir") md4c's instructions (target <= 3; by time see format_bench --ratios)"

#!/usr/bin/env bash
# Gathers the Markdown files that Debian's packages install under
# /usr/share/doc (decompressed), with any further files or folders given,
# into a temporary folder, and runs bench/markdown_readback_bench on them:
# how many read back, after Lumra's import and Markdown export, as cmark-gfm
# and pandoc read the originals.
#
#   tests/scripts/readback_corpus.sh [BUILD_DIR] [FILE|FOLDER]...
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
shift || true
bench="$build/bench/markdown_readback_bench"
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
find /usr/share/doc \( -name '*.md' -o -name '*.md.gz' -o -name '*.markdown' -o -name '*.markdown.gz' \) -print0 |
  while IFS= read -r -d '' f; do
    name="${f#/usr/share/doc/}"
    name="${name//\//__}"
    case "$f" in
      *.gz) zcat -- "$f" > "$work/${name%.gz}" ;;
      *) cp -- "$f" "$work/$name" ;;
    esac
  done
for extra in "$@"; do
  cp -r -- "$extra" "$work/"
done
"$bench" --pandoc "$work"

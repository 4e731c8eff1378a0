#!/usr/bin/env bash
# Writes the table of docs/board-state.md's "Faults as options" from the
# faults the board's devices declare, as `boardtune board faults` prints
# them (a test fails while the two differ).
# Usage: scripts/fault-table.sh [BOARDTUNE]   (default: the linux-i386 build's)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build/linux-i386/bin/boardtune}
[[ -x $tool ]] || { echo "fault-table.sh: no $tool (build it, or name a boardtune)" >&2; exit 2; }
table=$("$tool" board faults)
TABLE=$table python3 - docs/board-state.md <<'PY'
import os, sys
path = sys.argv[1]
lines = open(path).read().split("\n")
start = lines.index("#### Faults as options")
header = next(i for i in range(start, len(lines)) if lines[i].startswith("| Key |"))
end = header
while end < len(lines) and lines[end].startswith("|"):
    end += 1
lines[header:end] = os.environ["TABLE"].rstrip("\n").split("\n")
open(path + ".tmp", "w").write("\n".join(lines))
os.replace(path + ".tmp", path)
PY

#!/usr/bin/env bash
# Installs the npm packages of boardtune serve, as pinned by their lock
# files: the plotting library built into its page (host/boardtune/serve/web)
# and the browser driver of its page tests (tests/serve). Nothing else is
# fetched: the browser the tests drive is Debian's chromium. Safe to run
# again; a folder whose packages match its lock file is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
for folder in host/boardtune/serve/web tests/serve; do
  stamp=$folder/node_modules/.package-lock.json
  if [ -f "$stamp" ] && [ "$stamp" -nt "$folder/package-lock.json" ]; then
    echo "setup-npm: $folder: packages present"
    continue
  fi
  echo "setup-npm: $folder: npm ci"
  (cd "$folder" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
done

#!/usr/bin/env bash
# cmake --install of a built flavour into an empty prefix: the tools run from
# the prefix's bin folder, their man pages read, and the completion
# completes the commands and the item names.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
state=$(mktemp -d)
trap 'rm -rf "$prefix" "$state"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
export PATH="$prefix/bin:$PATH" BOARDSIM_STATE="$state/board"
[ "$(command -v boardtune)" = "$prefix/bin/boardtune" ] || fail "boardtune is not found on PATH"
boardtune --version | grep -qx 'boardtune [0-9]*\.[0-9]*\.[0-9]*' || fail "boardtune --version"
romflash --version | grep -qx 'romflash [0-9]*\.[0-9]*\.[0-9]*' || fail "romflash --version"
boardtune list | tail -n 1 | grep -qx '93 items' || fail "boardtune list from the prefix"
romflash info >/dev/null || fail "romflash info from the prefix"

for page in boardtune romflash; do
  text=$(MANWIDTH=100 man -l "$prefix/share/man/man1/$page.1" 2>&1) || fail "man -l $page.1: $text"
  grep -q "^NAME" <<<"$text" || fail "$page(1) has no NAME section"
done
MANWIDTH=100 man -l "$prefix/share/man/man1/boardtune.1" | grep -c "BOARDTUNE PROFILE" >/dev/null \
  || fail "boardtune(1) lacks the profile command's help"

completions="$prefix/share/bash-completion/completions"
words=$(bash -c 'source "$1/boardtune"; COMP_WORDS=(boardtune se); COMP_CWORD=1; _boardtune; echo "${COMPREPLY[*]}"' _ "$completions")
[ "$words" = "set sensors serve" ] || fail "commands completed as \"$words\""
words=$(bash -c 'source "$1/boardtune"; COMP_WORDS=(boardtune set "PPT L"); COMP_CWORD=2; _boardtune; echo "${COMPREPLY[*]}"' _ "$completions")
[ "$words" = 'PPT\ Limit\[W\]' ] || fail "item names completed as \"$words\""
words=$(bash -c 'source "$1/romflash"; COMP_WORDS=(romflash update x --no-b); COMP_CWORD=3; _romflash; echo "${COMPREPLY[*]}"' _ "$completions")
[ "$words" = "--no-backup" ] || fail "romflash options completed as \"$words\""
echo "install test passed"

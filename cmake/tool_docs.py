#!/usr/bin/env python3
"""The tools' manual pages and bash completion, written at build time from
what the built tools say, so that they never drift from the help:

  tool_docs.py man TOOL OUT.1 COMMAND...
      TOOL --help, then TOOL COMMAND --help for each COMMAND, as a man page
  tool_docs.py completion BOARDTUNE ROMFLASH OUT
      a bash completion for both tools: their commands and options from the
      help, and boardtune's item names from a fresh default board (the
      items the library registers)
"""
import json
import os
import re
import subprocess
import sys
import tempfile


def run(arguments, environment=None):
    result = subprocess.run(arguments, capture_output=True, text=True, env=environment)
    if result.returncode != 0:
        sys.exit("%s exited %d: %s" % (" ".join(arguments), result.returncode, result.stderr))
    return result.stdout


def roff(text):
    lines = []
    for line in text.rstrip("\n").split("\n"):
        line = line.replace("\\", "\\e")
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return "\n".join(lines)


def man_page(tool, out, commands):
    name = os.path.basename(tool).split(".")[0]
    version = run([tool, "--version"]).strip().split()[-1]
    overview = run([tool, "--help"]).replace(tool, name)
    sections = [
        '.TH %s 1 "" "%s %s" "User Commands"' % (name.upper(), name, version),
        ".SH NAME",
        "%s \\- %s" % (name, "the virtual board's host tool" if name == "boardtune" else "the flashing tool"),
        ".SH DESCRIPTION",
        ".nf",
        roff(overview),
        ".fi",
    ]
    for command in commands:
        sections += [".SH %s %s" % (name.upper(), command.upper()), ".nf",
                     roff(run([tool, command, "--help"]).replace(tool, name)), ".fi"]
    sections += [".SH SEE ALSO", "boardtune(1), romflash(1)" if name == "boardtune" else "boardtune(1)"]
    with open(out, "w", encoding="utf-8") as page:
        page.write("\n".join(sections) + "\n")


def options_of(text):
    return sorted(set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-[hqv])\b", text)))


def completion(boardtune, romflash, out):
    help_text = run([boardtune, "--help"])
    commands = re.findall(r"^  ([a-z]+) ", help_text.split("commands:\n")[1].split("\noptions:")[0], re.M)
    with tempfile.TemporaryDirectory() as state:
        environment = dict(os.environ, BOARDSIM_STATE=os.path.join(state, "board"))
        items = json.loads(run([boardtune, "list", "--json"], environment))
    names = sorted({item["name"] for item in items if item.get("name")})
    romflash_help = run([romflash, "--help"])
    romflash_commands = re.findall(r"^  ([a-z]+) ", romflash_help.split("Subcommands:\n")[1], re.M)
    romflash_options = set(options_of(romflash_help))
    for command in romflash_commands:
        romflash_options |= set(options_of(run([romflash, command, "--help"])))

    def words(values):
        return " ".join(values)

    item_lines = "\n".join("    %s" % name.replace("\\", "\\\\").replace("'", "'\\''").join("''") for name in names)
    script = """# bash completion for boardtune and romflash (written at build time from their help)

_boardtune_items=(
%(items)s
)

_boardtune() {
    local cur prev command=""
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case "${COMP_WORDS[i]}" in
            +) command="" ;;
            --board|--buffer|--limit|--watch|--frames|--csv|--region) ((i++)) ;;
            -*) ;;
            *) [[ -z "$command" ]] && command="${COMP_WORDS[i]}" ;;
        esac
    done
    case "$prev" in
        --board) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --csv) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --buffer|--limit|--watch|--frames|--region) return ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "%(options)s" -- "$cur"))
        return
    fi
    case "$command" in
        "") COMPREPLY=($(compgen -W "%(commands)s" -- "$cur")) ;;
        get|set)
            if [[ "$prev" == "$command" ]]; then
                local IFS=$'\\n'
                COMPREPLY=($(compgen -W "${_boardtune_items[*]}" -- "$cur"))
                [[ ${#COMPREPLY[@]} -gt 0 ]] && COMPREPLY=($(printf '%%q\\n' "${COMPREPLY[@]}"))
            fi ;;
        board) [[ "$prev" == board ]] && COMPREPLY=($(compgen -W "var msr mailbox boot watchdog power-cycle flash faults" -- "$cur")) ;;
        profile)
            if [[ "$prev" == profile ]]; then
                COMPREPLY=($(compgen -W "save load diff" -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi ;;
        run) COMPREPLY=($(compgen -f -- "$cur")) ;;
    esac
}
complete -F _boardtune boardtune

_romflash() {
    local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD-1]}" command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case "${COMP_WORDS[i]}" in
            --library|--board|--caller|--key|--public) ((i++)) ;;
            -*) ;;
            *) [[ -z "$command" ]] && command="${COMP_WORDS[i]}" ;;
        esac
    done
    case "$prev" in
        --board) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --library|--key|--public) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --caller) return ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "%(romflash_options)s" -- "$cur"))
    elif [[ -z "$command" ]]; then
        COMPREPLY=($(compgen -W "%(romflash_commands)s" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -F _romflash romflash
""" % {
        "items": item_lines,
        "options": words(options_of(help_text)),
        "commands": words(commands),
        "romflash_options": words(sorted(romflash_options)),
        "romflash_commands": words(romflash_commands),
    }
    with open(out, "w", encoding="utf-8") as target:
        target.write(script)


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "man":
        man_page(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif len(sys.argv) == 5 and sys.argv[1] == "completion":
        completion(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

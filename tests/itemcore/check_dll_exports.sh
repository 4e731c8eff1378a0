#!/usr/bin/env bash
# The PE library exports main, mainA and mainW and nothing else, imports
# from kernel32, advapi32, hwac and itemhub (and the C runtime) -- from the
# system exactly the calls listed below -- and imports no allocator: nothing
# in it, start-up code included, may take heap memory.
set -euo pipefail
objdump=$1 library=$2
command -v "$objdump" >/dev/null || { echo "$objdump not found: the PE tables cannot be read (binutils-mingw-w64, run scripts/setup-debian.sh)"; exit 1; }
exports=$("$objdump" -p "$library" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | tail -n +2 |
  grep -oE '\] [A-Za-z_@0-9]+' | awk '{print $2}' | sort | tr '\n' ' ')
if [ "$exports" != "main mainA mainW " ]; then
  echo "exports: $exports (expected: main mainA mainW)"; exit 1
fi
imports=$("$objdump" -p "$library" | awk '/DLL Name:/ {print tolower($3)}' | sort | tr '\n' ' ')
for needed in hwac.dll itemhub.dll kernel32.dll; do
  case " $imports" in *" $needed "*) ;; *) echo "does not import $needed: $imports"; exit 1 ;; esac
done
if echo "$imports" | grep -qE 'libstdc|libgcc'; then echo "imports a C++ runtime: $imports"; exit 1; fi
# Imported functions: lines "<hint-rva> <hint> <name>" of the import tables.
functions=$("$objdump" -p "$library" | sed -n '/The Import Tables/,/The Export Tables/p' |
  awk 'NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {print $3}' | sort -u | tr '\n' ' ')
heap=$(echo "$functions" | tr ' ' '\n' |
  grep -xE 'malloc|calloc|realloc|free|_aligned_malloc|HeapAlloc|HeapReAlloc|LocalAlloc|GlobalAlloc|_onexit|__dllonexit|atexit' || true)
if [ -n "$heap" ]; then echo "imports allocation or exit-handler functions: $(echo $heap)"; exit 1; fi
# The system calls, exactly: the log, the clock and sleeps, the firmware
# table lookup, and the named mutexes with the DACL that lets every user
# open them.
system=$("$objdump" -p "$library" | sed -n '/The Import Tables/,/The Export Tables/p' |
  awk '/DLL Name:/ {dll = tolower($3)} NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {print dll ":" $3}' |
  grep -E '^(kernel32|advapi32)\.dll:' | sort -u | tr '\n' ' ')
expected="advapi32.dll:AddAccessAllowedAce advapi32.dll:InitializeAcl advapi32.dll:InitializeSecurityDescriptor \
advapi32.dll:SetSecurityDescriptorDacl kernel32.dll:CloseHandle kernel32.dll:CreateMutexA kernel32.dll:GetProcAddress \
kernel32.dll:GetTickCount kernel32.dll:LoadLibraryA kernel32.dll:OpenMutexA kernel32.dll:OutputDebugStringA \
kernel32.dll:ReleaseMutex kernel32.dll:Sleep kernel32.dll:WaitForSingleObject "
if [ "$system" != "$expected" ]; then
  echo "system imports: $system"; echo "expected:       $expected"; exit 1
fi
echo "exports ok: $exports; imports $imports: $functions"

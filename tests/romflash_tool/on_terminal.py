#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal, as a user at a terminal would, and
types ANSWER once it has asked (its output ending in "[y/N] ").
Usage: on_terminal.py ANSWER COMMAND [ARGUMENT...]
Prints what the command wrote and exits with its exit status."""
import os
import pty
import select
import sys
import time

answer, command = sys.argv[1], sys.argv[2:]
pid, fd = pty.fork()
if pid == 0:
    os.execvp(command[0], command)
output = b""
answered = False
deadline = time.monotonic() + 120
while time.monotonic() < deadline:
    ready, _, _ = select.select([fd], [], [], 0.1)
    if ready:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the command ended and closed the terminal
            break
        if not chunk:
            break
        output += chunk
    if not answered and output.rstrip(b" ").endswith(b"[y/N]"):
        os.write(fd, answer.encode() + b"\n")
        answered = True
_, status = os.waitpid(pid, 0)
sys.stdout.write(output.decode(errors="replace"))
sys.exit(os.waitstatus_to_exitcode(status) if hasattr(os, "waitstatus_to_exitcode") else status >> 8)

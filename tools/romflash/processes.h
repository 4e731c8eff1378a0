// Processes as the tool's state files name them: this process's ID, and
// whether the process that wrote a file is still running (a staged backup,
// an update recorded as running), so that what a killed run left behind is
// cleaned up and what a live one holds is not.
#ifndef TOOLS_ROMFLASH_PROCESSES_H
#define TOOLS_ROMFLASH_PROCESSES_H

namespace romflash {

unsigned long ProcessId();

// True when a process of this ID exists, also one this user may not
// signal (it might be another user's run): only a process that is plainly
// gone counts as gone.
bool ProcessAlive(unsigned long id);

}  // namespace romflash

#endif  // TOOLS_ROMFLASH_PROCESSES_H

#pragma once
// The mark every entry this program stages carries in its name (temporary files of atomic
// writes, folders of pedals being made or deleted), so that what a killed process left can be
// told from a user's file of any name and removed without ever touching the latter.
//
// A marked name is a prefix, then "<machine>-<boot>-<pidns>-<pid>-<start>-<n>": the machine id
// and boot id (32 lowercase hex digits each), the pid namespace's inode, the process id, the
// process's start time in clock ticks since boot, and a counter of the process. A reused
// process id has another start time, and after a restart the boot id differs, so neither keeps
// a leftover for ever nor makes a running writer's entry look abandoned. Any thread.

#include <string>
#include <string_view>

namespace ownermark {

// `prefix`, this process's mark and a counter never used before by this process (a child
// made by fork gets its own mark). Two calls, of any processes, never give the same name.
std::string NewName(std::string_view prefix);

// True when `name` is `prefix` followed by a whole mark and counter, nothing more or less,
// of whatever process.
bool IsMarkedName(std::string_view name, std::string_view prefix) noexcept;

// True when `name` is such a name and the process that made it has provably ended: it was
// made on this machine before its last start, or in this boot and pid namespace by a process
// that no longer runs (or runs no longer under that start time). Whatever cannot be proved
// (another machine or pid namespace, an unreadable /proc, this very process) counts as
// running.
bool IsLeftByEndedProcess(std::string_view name, std::string_view prefix) noexcept;

// True when `name` is such a name made by this very process.
bool IsThisProcess(std::string_view name, std::string_view prefix) noexcept;

}  // namespace ownermark

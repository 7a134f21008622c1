// What each platform's side of output files does with the system. The states a file goes
// through (open, closed, in place, discarded) and the messages that name the user's path are
// output_file.cpp's, the same on every platform.
#pragma once

#include <cstdio>
#include <string>

namespace lmx::host::output_system {

// The file that writing `path` replaces: on POSIX its links followed, so it is replaced where
// it lies and the links stay.
std::string Target(const std::string& path);

// A new temporary beside `target`, open for writing and held so that another run can tell it
// from one a killed run left (which it removes first where the platform can tell). Null with
// `error` naming `path` when it cannot be made.
FILE* CreateTemporary(const std::string& path, const std::string& target, std::string* name,
                      std::string* error);

// Flushes `stream` to the disk and closes it, whatever happens; the temporary takes the mode
// of the `target` it will replace. False with the system's reason.
bool CloseTemporary(FILE* stream, const std::string& target, std::string* reason);

// The complete temporary in place of `target`: renamed over it, or its content copied in where
// other names share the target. False with the system's reason; the temporary may remain.
bool PutInPlace(const std::string& temporary, const std::string& target, std::string* reason);

void RemoveTemporary(const std::string& name);

}  // namespace lmx::host::output_system

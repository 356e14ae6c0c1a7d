// Files that must not outlive the program: the document's temporary sample file and the output
// under its temporary name. They are removed by their owners, and by the signal handler when
// the program is interrupted (by a signal it does not ignore from the start).
#pragma once

#include <string>

namespace kalvora {

// Installs the handler of SIGINT, SIGTERM and SIGHUP that removes the registered files before
// the program ends, and ignores SIGXFSZ so that a file-size limit fails the write instead of
// killing the program.
void install_signal_handlers();

// From now on the first SIGINT, SIGTERM or SIGHUP only asks the program to stop: long kernel
// work polls interrupt_requested() through its progress callback and the program then cleans up
// and ends itself. A second signal removes the registered files and ends the program at once.
void stop_on_interrupt();
bool interrupt_requested();

// Registers a file made elsewhere (by the kernel) for removal by the signal handler. False when
// there is no room for it.
bool register_temporary(const std::string& path);

// Makes a new empty file from a mkstemp() pattern (its XXXXXX is replaced) and registers it.
// Returns the open descriptor, or -1 with errno set.
int create_temporary(std::string& pattern);

// Removes a registered file (when remove is set) and forgets it.
void release_temporary(const std::string& path, bool remove);

} // namespace kalvora

// Facts about the running process that start-up needs from the system.
#pragma once

#include <string>
#include <vector>

namespace plat {

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed (0 for reading, 1 and 2 for writing), so that no file opened later
// takes one of their numbers. False when one could not be opened.
bool ensureStandardDescriptors();

// The number of logical CPUs in the process's affinity mask; 0 when the mask
// cannot be read or is empty.
unsigned affinityCpuCount();

// The folder holding the running executable, ending with '/'. Taken from the
// system when it can tell, else from the folder part of `argv0`; empty when
// neither names a folder.
std::string executableFolder(const char* argv0);

// The path of the running executable as the system gives it; empty when it
// cannot tell.
std::string executablePath();

// Runs the program at `path` with `arguments` (after its name) in the
// current folder and environment, its standard input /dev/null and its
// standard output collected in `output`; its standard error is this
// process's. True when it ended by itself with status 0; false, with
// `failure` saying why, when it could not be started, ended otherwise (a
// signal, another status), or did not end within `timeoutMs` (it is killed
// then).
bool runProgram(const std::string& path, const std::vector<std::string>& arguments, unsigned timeoutMs,
                std::string& output, std::string& failure);

}  // namespace plat

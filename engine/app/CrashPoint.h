// Named places where a test can make the process end abruptly, exactly as a kill or a crash
// would, to check what the next start finds on disk. Inert unless the environment variable
// QM_CRASH_AT names a point: "name" ends the process at its first passage, "name:N" at its N-th.
// The variable is read once, at the first passage of any point.
#pragma once

#include <string_view>

namespace engine {

// Ends the process with SIGKILL (no flushing, no destructors) when this is the chosen point and
// passage; returns at once otherwise.
void CrashPoint(std::string_view name);

}  // namespace engine

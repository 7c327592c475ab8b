// The launcher's record of the processes it started (see watch_app_verify_identity).
#pragma once

#include <sys/types.h>

#include <string>

namespace watch::appfw {

// Records that the launcher started pid as appId, with the process's start time so that a later
// process reusing the pid is not taken for it. Records of ended processes are removed.
void recordLaunched(pid_t pid, const std::string& appId);

}  // namespace watch::appfw

// Records that this process has handed to its writer threads and that are not spooled yet, so a
// reader in the same process sees every record inserted before it reads.
#pragma once

#include <string>
#include <vector>

#include "spool.h"

namespace watch::usagelog {

// Those of the given log directory, in insertion order per handle.
std::vector<Record> queuedInMemory(const std::string& logDir);

}  // namespace watch::usagelog

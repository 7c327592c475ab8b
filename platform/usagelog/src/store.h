// The usage-log database: "<root>/usagelog/usage.db".
#pragma once

#include <sqlite3.h>

#include <string>

namespace watch::usagelog {

std::string storePath();

// Opens the database of the current device root. forWriting creates the directory, the file and
// the table when missing. Returns 0 or a VANTREL_LOG_MANAGER_ERROR_* code; *db is NULL on error.
int openStore(bool forWriting, sqlite3** db);

}  // namespace watch::usagelog

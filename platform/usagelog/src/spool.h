// The spool: records queued for the database, one file each in "<log dir>/spool/".
//
// An insert writes its record there and returns; a writer moves spooled records into the
// database later (see store.h). A spool file is written under a temporary name (starting with
// '.') and then renamed, so it is whole or absent, and it outlives the process that wrote it. Its
// name is unique and sorts in insertion order; it is also the record's "spool_id" in the
// database, so a record moved twice (by two writers at once) is stored once.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace watch::usagelog {

struct Record {
    long long timeMs = 0;  // wall clock at insert, milliseconds since the epoch
    std::string uri;
    std::optional<std::string> appId;
    std::string feature;
    std::optional<std::string> extra, value;
};

// "<log dir>/spool".
std::string spoolDir(const std::string& logDir);

// Writes the record into the spool (which must exist) and gives its name. 0, -EINVAL when the
// record is too large for a spool file, or -errno.
int spoolRecord(const std::string& logDir, const Record& record, std::string* name);

// The names of the spooled records, oldest first; empty when there is no spool.
std::vector<std::string> listSpool(const std::string& logDir);

// Reads a spooled record: 0, -ENOENT when it is gone (stored meanwhile), -EINVAL when the file is
// no spool record (anything may be put there), or -errno.
int readSpooled(const std::string& logDir, const std::string& name, Record* record);

}  // namespace watch::usagelog

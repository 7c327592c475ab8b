// The spool: records on their way to the database, in files under "<log dir>/spool/".
//
// An insert hands its record to the handle's writer thread, which appends what it was given in
// one go to a new spool file and then moves spooled records into the database (see store.h). A
// spool file is written under a temporary name (starting with '.') and then renamed, so it is
// whole or absent, and it outlives the process that wrote it: whoever writes or reads the usage
// log next stores it. File names sort in the order they were written.
//
// Every record carries a spool id, unique on the device, that the database keeps with it: a
// record moved by two writers at once is stored once, and a reader tells which spooled records
// the database already holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace watch::usagelog {

struct Record {
    std::string spoolId;
    long long timeMs = 0;  // wall clock at insert, milliseconds since the epoch
    std::string uri;
    std::optional<std::string> appId;
    std::string feature;
    std::optional<std::string> extra, value;
};

// What a writer puts in one spool file at most.
constexpr size_t kSpoolFileRecords = 512;
constexpr size_t kSpoolFileBytes = 16u << 20;

// Milliseconds since the epoch.
long long wallClockMs();

// A new spool id (or spool file name) of this process: "<time_ms>-<pid>-<sequence>", fixed
// width, in increasing order even when the clock steps back.
std::string newSpoolId(long long timeMs);

// The record as spool bytes: 0, -EINVAL when it is too large, -ENOMEM.
int encodeRecord(const Record& record, std::string* bytes);

// "<log dir>/spool".
std::string spoolDir(const std::string& logDir);

// Writes encoded records (at most kSpoolFileRecords of at most kSpoolFileBytes in all) as one new
// spool file (the spool must exist) and gives its name. 0 or -errno.
int spoolRecords(const std::string& logDir, const std::vector<std::string>& encoded,
                 std::string* name);

// The names of the spool files, oldest first; empty when there is no spool.
std::vector<std::string> listSpool(const std::string& logDir);

// Appends a spool file's records: 0, -ENOENT when it is gone (stored meanwhile), -EINVAL when it
// is no spool file (anything may be put there), or -errno; nothing is appended on an error.
int readSpoolFile(const std::string& logDir, const std::string& name, std::vector<Record>* records);

// Decodes what encodeRecord made: 0 or -EINVAL.
int decodeRecord(const std::string& bytes, Record* record);

}  // namespace watch::usagelog

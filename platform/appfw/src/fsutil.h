// Small file helpers shared by the application framework sources.
#pragma once

#include <string>
#include <vector>

namespace watch::appfw {

// Reads a whole file. Returns 0 or a negative errno.
int readFile(const std::string& path, std::string* out);

// Writes content to a new temporary file beside path (mode 0600, flushed to disk) and stores its
// name in *tmpPath. The caller renames it into place or unlinks it. Returns 0 or -errno.
int writeTemp(const std::string& path, const std::string& content, std::string* tmpPath);

// writeTemp followed by rename: readers see the old or the new content, never a mix.
int writeFileAtomic(const std::string& path, const std::string& content);

// Creates a directory and its parents (mode 0700). 0 or -errno.
int makeDirs(const std::string& path);

// "<root>/<relative>" for the current device root.
std::string rootPath(const std::string& relative);

// Escapes '\\', newline and tab as "\\\\", "\\n" and "\\t"; unescape reverses it (false on a bad
// escape).
std::string escapeValue(const std::string& s);
bool unescapeValue(const std::string& s, std::string* out);

// A valid application or package id: 1..128 bytes of [A-Za-z0-9._-], not starting with '.'.
bool isValidId(const char* id);

// Malloc'd copy of a std::string (NULL when out of memory).
char* dupString(const std::string& s);

}  // namespace watch::appfw

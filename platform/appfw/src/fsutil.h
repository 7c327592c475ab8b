// Small helpers shared by the application framework sources (whole files: watch_file.h).
#pragma once

#include <string>

namespace watch::appfw {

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

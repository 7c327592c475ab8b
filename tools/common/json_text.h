// JSON text helpers shared by the command-line tools.
#pragma once

#include <stddef.h>

#include <string>

namespace tooltext {

// Appends data as a JSON string literal. Invalid UTF-8 is repaired (U+FFFD) and control
// characters are escaped, so the output is always valid JSON.
void appendJsonString(std::string& out, const char* data, size_t len);

// A JSON string literal for a C string, or null for NULL.
std::string jsonString(const char* s);

}  // namespace tooltext

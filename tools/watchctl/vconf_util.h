// Shared by the vconf subcommands: a key's current type and value as text.
#pragma once

#include <string>

namespace watchctl {

enum class KeyType { Missing, Int, Bool, String, Corrupt, Error };

// The type of a key and its value as printed ("true"/"false" for booleans). On Corrupt (the key's
// file holds no valid value) and Error, *value holds the reason.
KeyType readKey(const char* key, std::string* value);

const char* vconfErrorName(int code);

}  // namespace watchctl

// Locale names that ICU can take without harm.
#pragma once

namespace watch::i18n {

// Whether ICU can be given this locale name. ICU 72 crashes on some malformed names (a language
// part of 12 or more letters such as "EnglishUnitedStates", keyword keys of 25 or more
// characters, overlong names) instead of reporting an error, so every name is checked before it
// reaches ICU. Accepted: language[_Script][_REGION][_VARIANT...][.codeset][@key=value;...] with a
// language of 2 to 8 letters, at most 156 characters in all; "" is the root locale.
bool validLocaleName(const char* name);

}  // namespace watch::i18n

#include "utils_i18n.h"

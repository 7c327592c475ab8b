#include "vconf.h"

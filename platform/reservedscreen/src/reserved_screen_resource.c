#include "reserved_screen_resource.h"

#include <stddef.h>

#include "app_common.h"

char* reserved_screen_resource_dir(void) { return app_get_resource_path(); }

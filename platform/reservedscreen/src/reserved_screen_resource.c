#include "reserved_screen_resource.h"

#include "app_common.h"

/* Relative icon names are looked up in the application's resource directory. */
char* reserved_screen_resource_dir(void) { return app_get_resource_path(); }

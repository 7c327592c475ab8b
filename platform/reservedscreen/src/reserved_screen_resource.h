/* The application's resource directory ("<package>/res/", malloc'd) or NULL when unknown. */
#ifndef WATCH_RESERVED_SCREEN_RESOURCE_H
#define WATCH_RESERVED_SCREEN_RESOURCE_H
char* reserved_screen_resource_dir(void);
#endif

/*
 * The device root: the one directory under which all device state lives (vconf keys, preferences,
 * the usage-log database, device state, sockets, the installed-package registry).
 *
 * It is $WATCH_ROOT when set, otherwise ${XDG_STATE_HOME:-$HOME/.local/state}/watch. Fixed system
 * files (for example "/proc/uptime") are looked up under the root first and then at their real
 * place, so a test can put a fake file in its own root while production reads the real one. A new
 * root is seeded with the host's time zone.
 */
#ifndef WATCH_ROOT_H
#define WATCH_ROOT_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The device root, created (mode 0700) on first use, when a root without a zone link also gets
 * "opt/etc/localtime" linked to the host's zone: "/usr/share/zoneinfo/<zone>", the zone named by
 * TZ, else by /etc/localtime, else by /etc/timezone. Never NULL; owned by the library. */
const char* watch_root(void);

/* Whether the device root can be used: 0 when it is a directory that this process may enter and
 * read (it is created when missing), otherwise -errno: -ENOTDIR when something else (a file)
 * is in its place or on its path, -ELOOP for a loop of symbolic links, -EACCES, -ENOENT... */
int watch_root_status(void);

/* Forgets the cached root so the next call reads the environment again (tests switch roots). */
void watch_root_reset(void);

/* Counts resets. A family that caches anything derived from the root compares this number to the
 * one it saw when it filled its cache. */
unsigned watch_root_generation(void);

/* A new string "<root>/<relative>"; the caller frees it. */
char* watch_root_path(const char* relative);

/* For an absolute system path: "<root><path>" when that file (or link) exists, otherwise a copy of
 * the path. The caller frees it. */
char* watch_root_system_file(const char* system_path);

/* Creates a directory and its parents with the given mode. 0 on success, -errno otherwise. */
int watch_root_mkdirs(const char* path, mode_t mode);

#ifdef __cplusplus
}
#endif

#endif

/*
 * The installed-package registry of the device root.
 *
 * A package manifest (XML) names a package and its applications:
 *
 *   <manifest package="com.example.pkg" version="1.0">
 *     <ui-application appid="com.example.pkg-ui" exec="bin/example-ui" type="ui">
 *       <label>Example</label>
 *       <metadata key="..." value="..."/>
 *     </ui-application>
 *     <service-application appid="com.example.pkg-svc" exec="bin/example-svc" type="service"/>
 *   </manifest>
 *
 * exec is relative to the package directory (an absolute exec is kept as is). Installing writes
 * one file per application id to "<root>/registry/<app id>.app", each written to a temporary file
 * and renamed into place. The manifest is parsed and checked completely before anything is
 * written, so a bad manifest leaves the registry untouched.
 *
 * Registry file (UTF-8 text, one "name=value" line each; in values '\\', newline and tab are
 * written as "\\\\", "\\n" and "\\t"; metadata lines keep the manifest's order):
 *   format=1
 *   app_id=...  package=...  version=...  type=ui|service  label=...
 *   exec=<absolute path>  package_dir=<absolute path>
 *   metadata=<key><TAB><value>      (zero or more)
 */
#ifndef WATCH_REGISTRY_H
#define WATCH_REGISTRY_H

#include <errno.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes: 0 or a negative errno.
 *   -EINVAL   NULL or empty argument, relative package dir
 *   -EBADMSG  the manifest is malformed or incomplete (see watch_registry_last_error)
 *   -ENOENT   manifest file missing / app id not registered
 *   -EIO      a registry file cannot be written or is corrupt */

typedef enum {
    WATCH_APP_TYPE_UI = 0,
    WATCH_APP_TYPE_SERVICE = 1,
} watch_app_type_e;

typedef struct {
    char* key;
    char* value;
} watch_app_metadata;

/* A registry entry. Every string is malloc'd; release with watch_app_entry_clear. */
typedef struct {
    char* app_id;
    char* package_id;
    char* version;
    char* label; /* may be "" */
    watch_app_type_e type;
    char* exec;        /* absolute path of the executable */
    char* package_dir; /* absolute path, no trailing '/' */
    size_t metadata_count;
    watch_app_metadata* metadata;
} watch_app_entry;

/* Registers every application of the manifest file with package_dir (an absolute path). */
int watch_registry_install(const char* manifest_xml, const char* package_dir);

/* Like watch_registry_install, for tests and development trees: the manifest comes from memory
 * (xml, len bytes; len -1 for a NUL-terminated string) and, when exec_dir is not NULL, each
 * executable is looked up as "<exec_dir>/<last component of exec>" instead of under
 * package_dir. */
int watch_registry_install_data(const char* xml, long len, const char* package_dir,
                                const char* exec_dir);

/* Removes the registry files of every application of package_id. -ENOENT when none exists. */
int watch_registry_uninstall(const char* package_id);

/* Fills *out with the entry of app_id. On error *out is zeroed. */
int watch_registry_lookup(const char* app_id, watch_app_entry* out);

/* All registered applications, sorted by app id: *out is a malloc'd array of *count entries
 * (NULL and 0 when none). Unreadable entries are skipped. Free with watch_registry_list_free. */
int watch_registry_list(watch_app_entry** out, size_t* count);
void watch_registry_list_free(watch_app_entry* entries, size_t count);

void watch_app_entry_clear(watch_app_entry* entry);

/* The value of a metadata key of an entry, or NULL (the last entry wins on duplicates). */
const char* watch_app_entry_metadata(const watch_app_entry* entry, const char* key);

/* A human-readable description of the last failure of this thread (for example the manifest's
 * line and column); "" when none. */
const char* watch_registry_last_error(void);

#ifdef __cplusplus
}
#endif

#endif

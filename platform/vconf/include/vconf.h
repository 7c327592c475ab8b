/*
 * vconf: the device's small key/value settings store.
 *
 * Each key lives in its own file "<device root>/vconf/<key>" ('/' in the key makes directories),
 * holding a type tag line and the value ("s\n<text>", "i\n<decimal>", "b\n0" or "b\n1"). Writes go
 * to a temporary file that is renamed over the key, so a reader never sees half a value.
 *
 * Key names are relative paths such as "db/menu_widget/regionformat": at most 255 bytes of
 * non-empty '/'-separated segments of printable characters, none starting with '.' (so no "." or
 * ".." and no clash with temporary files), no leading or trailing '/'. String values hold at most
 * 1 MiB.
 *
 * The first use of a device root (first call of this process after the root was set or reset)
 * seeds the well-known keys that are missing: the region format and the language from the host
 * locale ("en_US.UTF-8" for "C"/"POSIX"/unset), the 12/24-hour setting from the region format's
 * convention (24-hour when the region format is no locale name), the screen reader off. A default
 * is worked out only for a missing key; a key that exists is never overwritten by seeding.
 *
 * Every getter and setter returns VCONF_OK or VCONF_ERROR; vconf_last_error() then tells why
 * (one of the VCONF_ERROR_* codes) for the calling thread.
 *
 * Change notification: vconf_notify_key_changed() watches the key's directory with inotify,
 * driven by an Ecore fd handler (the library holds an ecore_init() reference while anything is
 * watched), so callbacks run on the Ecore main loop whenever the key is written, by this process
 * or any other one; writes that land in one batch are reported once, with the value current then.
 * The keynode given to a callback is valid only during the call. When a watched key's directory
 * is removed (logged), its keys are watched again once it is back, and reported then if they
 * exist. Registrations belong to the device root they were made in: after the root changes they
 * are dropped and never fire.
 * Registration and callbacks are main-loop only; get and set may be called from any thread.
 */
#ifndef WATCH_VCONF_H
#define WATCH_VCONF_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VCONF_OK = 0,
    VCONF_ERROR = -1,
    VCONF_ERROR_WRONG_PREFIX = -2,    /* invalid key name */
    VCONF_ERROR_WRONG_TYPE = -3,      /* the key holds another type than asked */
    VCONF_ERROR_WRONG_VALUE = -4,     /* invalid argument (NULL value, NULL callback...) */
    VCONF_ERROR_NOT_INITIALIZED = -5, /* no Ecore main loop for notifications */
    VCONF_ERROR_NO_MEM = -6,
    VCONF_ERROR_FILE_PERM = -11,    /* the key file or its directory cannot be accessed */
    VCONF_ERROR_FILE_NO_ENT = -13,  /* the key does not exist */
    VCONF_ERROR_FILE_CORRUPT = -14, /* the key file has no valid type tag or value */
    VCONF_ERROR_FILE_WRITE = -15,
    VCONF_ERROR_NOT_FOUND = -16 /* ignore: the (key, callback) pair was not registered */
};

/* Value types of a key. */
enum { VCONF_TYPE_NONE = 0, VCONF_TYPE_STRING = 40, VCONF_TYPE_INT = 41, VCONF_TYPE_BOOL = 43 };

/* Values of "db/menu_widget/regionformat_time1224". */
enum { VCONFKEY_TIME_FORMAT_12 = 1, VCONFKEY_TIME_FORMAT_24 = 2 };

#define VCONFKEY_REGIONFORMAT "db/menu_widget/regionformat"
#define VCONFKEY_REGIONFORMAT_TIME1224 "db/menu_widget/regionformat_time1224"
#define VCONFKEY_LANGSET "db/menu_widget/language"
#define VCONFKEY_SETAPPL_ACCESSIBILITY_TTS "db/setting/accessibility/tts"

/* A key and its value as handed to a change callback. */
typedef struct _keynode_t keynode_t;

typedef void (*vconf_callback_fn)(keynode_t* node, void* user_data);

/* The value of a string key as a new malloc'd string (the caller frees it); NULL on any error. */
char* vconf_get_str(const char* key);
int vconf_get_int(const char* key, int* value);
/* *value becomes 0 or 1. */
int vconf_get_bool(const char* key, int* value);

/* Writes the key (creating it, or replacing its value and type). The string must not be NULL and
 * may be empty. Any non-zero bool is stored as 1. */
int vconf_set_str(const char* key, const char* value);
int vconf_set_int(const char* key, int value);
int vconf_set_bool(const char* key, int value);

/* Removes the key. Watchers of the key are not called. */
int vconf_unset(const char* key);

/* Calls cb(node, user_data) on the main loop after each write of the key. Several callbacks may
 * watch one key; registering the same (key, cb) pair again only replaces its user data. */
int vconf_notify_key_changed(const char* key, vconf_callback_fn cb, void* user_data);
/* Removes the (key, cb) pair; VCONF_ERROR (VCONF_ERROR_NOT_FOUND) when it was not registered. */
int vconf_ignore_key_changed(const char* key, vconf_callback_fn cb);

/* The reason for the calling thread's last VCONF_ERROR (a VCONF_ERROR_* code), VCONF_OK after a
 * success. */
int vconf_last_error(void);

const char* vconf_keynode_get_name(keynode_t* node);
/* VCONF_TYPE_*; VCONF_TYPE_NONE for a NULL node. */
int vconf_keynode_get_type(keynode_t* node);
/* The value for a node of that type; 0 otherwise. */
int vconf_keynode_get_int(keynode_t* node);
int vconf_keynode_get_bool(keynode_t* node);
/* Owned by the node (do not free); NULL when the node is not a string. */
char* vconf_keynode_get_str(keynode_t* node);

#ifdef __cplusplus
}
#endif

#endif

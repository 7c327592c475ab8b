/*
 * tovik: the client library through which an application serves requests of the voice assistant.
 *
 * The library hosts an rpc-port stub named "message" inside the application's process. The
 * assistant connects to it, registers a response channel and sends requests; each request is
 * handed to an application callback with a request handle, and the application answers through
 * the matching complete function, inside the callback or later on the same thread. Two kinds of
 * request exist: action execution requests, addressed to an action name (one callback per name),
 * and app state requests (action id "getAppContext", at most one callback).
 *
 * Every function returns a tovik_error_e value and must be called on the thread of the process's
 * Ecore main loop, where all callbacks and timers of the library also run. No function throws.
 *
 * Request bundle keys: "actionId" (string), "actionType" (string), "actionParams" (string),
 * "requestId" (byte value of 8 bytes, unsigned 64-bit little-endian; absent means 0).
 *
 * Requests that cannot be answered correctly are rejected: a request without "actionId", or whose
 * "requestId" is not an 8-byte byte value, is logged as an error and ignored before it touches the
 * request in progress (that one stays live and answerable). A short or long id is never padded or
 * cut, so a response never carries an id the assistant did not send.
 */
#ifndef TOVIK_H
#define TOVIK_H

#include <bundle.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TOVIK_BUILDING_LIBRARY)
#define TOVIK_API __attribute__((visibility("default")))
#else
#define TOVIK_API
#endif

/* Result codes of every tovik_* function. */
typedef enum {
    TOVIK_ERROR_NONE = 0,
    TOVIK_ERROR_INVALID_PARAMETER = -22,
    TOVIK_ERROR_OUT_OF_MEMORY = -12,
    TOVIK_ERROR_ALREADY_IN_PROGRESS = -114,
    TOVIK_ERROR_NOT_SUPPORTED = -1073741822, /* 0xC0000002 */
    TOVIK_ERROR_PERMISSION_DENIED = -13,
    TOVIK_ERROR_INVALID_STATE = -1073741825,   /* 0xBFFFFFFF */
    TOVIK_ERROR_OPERATION_FAILED = -1073741826 /* 0xBFFFFFFE */
} tovik_error_e;

/* A request handed to the application. Valid from the callback until the request is completed
 * (action requests), its 30-second check fires, the next request arrives, or the library is
 * deinitialised. */
typedef void* tovik_action_h;

/* An action execution request whose action id equals the registered name. params is owned by the
 * library and valid only during the call. */
typedef void (*tovik_action_execution_cb)(tovik_action_h actionHandler, bundle* params,
                                          void* user_data);

/* An app state request ("getAppContext"). */
typedef void (*tovik_app_state_request_cb)(tovik_action_h actionHandler, void* user_data);

/* Starts the stub. TOVIK_ERROR_NOT_SUPPORTED when the application's declared SDK version does not
 * support it (missing, or containing "1.0-alpha"); TOVIK_ERROR_OPERATION_FAILED when the stub
 * cannot be created or cannot listen. A second call returns TOVIK_ERROR_NONE and changes nothing.
 */
TOVIK_API int tovik_initialize(void);

/* Stops the stub and drops every action registration and pending action request. The app state
 * registration survives. Always TOVIK_ERROR_NONE (unless the library could not allocate itself). */
TOVIK_API int tovik_deinitialize(void);

/* Registers cb for action_name (exact, case-sensitive), replacing an earlier one; a NULL cb removes
 * the registration. */
TOVIK_API int tovik_set_action_execution_cb(const char* action_name, tovik_action_execution_cb cb,
                                            void* user_data);
TOVIK_API int tovik_unset_action_execution_cb(const char* action_name);

/* Answers an action request with a success response carrying the result text (copied; NULL is
 * sent as "null"). Returns the result of sending it (TOVIK_ERROR_OPERATION_FAILED when the
 * assistant cannot be reached). A handle that is no longer live (answered, timed out, or ended
 * by a newer request): TOVIK_ERROR_NONE, and nothing is sent. */
TOVIK_API int tovik_complete_action_execution(tovik_action_h actionHandler, const char* result);

TOVIK_API int tovik_set_app_state_request_cb(tovik_app_state_request_cb cb, void* user_data);
TOVIK_API int tovik_unset_app_state_request_cb(void);

/* Answers an app state request with a success response carrying the context text (copied; NULL
 * is sent as "null"). A second completion of the same handle: TOVIK_ERROR_INVALID_STATE; a
 * handle that timed out or was ended by a newer request: TOVIK_ERROR_NONE, nothing is sent. */
TOVIK_API int tovik_complete_app_state_request(tovik_action_h actionHandler,
                                               const char* app_context);

/* *action_id receives a malloc'd copy of the request's action id (free it), or NULL with
 * TOVIK_ERROR_OPERATION_FAILED when the handle is not a live request. */
TOVIK_API int tovik_get_action_name(tovik_action_h actionHandler, char** action_id);

#ifdef __cplusplus
}
#endif

#endif

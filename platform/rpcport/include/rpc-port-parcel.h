/*
 * Parcels: byte buffers of typed values exchanged over rpc-port.
 *
 * Encoding: int32 = 4 bytes little-endian; int64 = 8 bytes LE; double = 8 bytes (IEEE-754, LE);
 * byte = 1 byte; bool = 1 byte, 0 or 1 (anything else is an error); string = u32 LE byte count,
 * then the UTF-8 bytes, no terminator and no NUL inside (bytes that are not UTF-8 are an error);
 * bundle = u32 LE byte count, then the bundle's wire encoding (bundle_encode_wire).
 *
 * Reads consume from the front. A read past the end or of a malformed value returns
 * RPC_PORT_ERROR_INVALID_PARAMETER and leaves the output untouched; the parcel is then poisoned
 * (every later read fails too).
 */
#ifndef WATCH_RPC_PORT_PARCEL_H
#define WATCH_RPC_PORT_PARCEL_H

#include <stdbool.h>
#include <stdint.h>

#include "bundle.h"
#include "rpc-port.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rpc_port_parcel_s* rpc_port_parcel_h;

/* Largest parcel body that can be sent or received (4 MiB). */
#define RPC_PORT_PARCEL_MAX_SIZE (4u * 1024u * 1024u)

int rpc_port_parcel_create(rpc_port_parcel_h* h);
/* Reads one framed parcel from the port. Inside a received event the parcel has been gathered
 * already and nothing blocks. Elsewhere (a proxy reading the reply to its call on the main port)
 * it waits for the parcel at most 10 s; IO_ERROR when nothing came (the connection stays). A
 * framing error (count 0 or over 4 MiB, peer closed or stalled inside a frame) returns IO_ERROR
 * and closes that connection, as does a malformed value read later from the parcel. */
int rpc_port_parcel_create_from_port(rpc_port_parcel_h* h, rpc_port_h port);
/* A parcel that reads from a copy of len bytes (len may be 0; data may be NULL then). */
int rpc_port_parcel_create_from_raw(rpc_port_parcel_h* h, const void* data, unsigned int len);
/* Frames and sends the whole parcel. Empty or over-4-MiB parcels: INVALID_PARAMETER. A closed or
 * broken port: IO_ERROR (never SIGPIPE). */
int rpc_port_parcel_send(rpc_port_parcel_h h, rpc_port_h port);
int rpc_port_parcel_destroy(rpc_port_parcel_h h);
/* The written bytes (owned by the parcel, valid until the next write or destroy). */
int rpc_port_parcel_get_raw(rpc_port_parcel_h h, void** data, unsigned int* len);

int rpc_port_parcel_write_byte(rpc_port_parcel_h h, char b);
int rpc_port_parcel_write_int32(rpc_port_parcel_h h, int i);
int rpc_port_parcel_write_int64(rpc_port_parcel_h h, long long i);
int rpc_port_parcel_write_double(rpc_port_parcel_h h, double d);
int rpc_port_parcel_write_bool(rpc_port_parcel_h h, bool b);
/* NULL is written as the empty string. */
int rpc_port_parcel_write_string(rpc_port_parcel_h h, const char* str);
/* NULL is written as an empty bundle. */
int rpc_port_parcel_write_bundle(rpc_port_parcel_h h, bundle* b);

int rpc_port_parcel_read_byte(rpc_port_parcel_h h, char* b);
int rpc_port_parcel_read_int32(rpc_port_parcel_h h, int* i);
int rpc_port_parcel_read_int64(rpc_port_parcel_h h, long long* i);
int rpc_port_parcel_read_double(rpc_port_parcel_h h, double* d);
int rpc_port_parcel_read_bool(rpc_port_parcel_h h, bool* b);
/* *str is malloc'd; the caller frees it. */
int rpc_port_parcel_read_string(rpc_port_parcel_h h, char** str);
/* *b is a new bundle; the caller frees it with bundle_free. Its keys must be UTF-8. */
int rpc_port_parcel_read_bundle(rpc_port_parcel_h h, bundle** b);
/* Checks that every byte has been read: a value is over once read, and bytes after it are as
 * malformed as a value cut short (INVALID_PARAMETER, the parcel is poisoned and its connection
 * closes). */
int rpc_port_parcel_read_end(rpc_port_parcel_h h);

#ifdef __cplusplus
}
#endif

#endif

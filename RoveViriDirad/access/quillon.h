/*
 * Declares a C interface in which objects are reached by handle: a root is opened by id, its
 * children are enumerated by relation and index, and the handles obtained are used to query, set
 * or control objects and are then closed. The constants supply the ids, relations, information
 * kinds and control codes those calls take.
 */
#ifndef KILN_ACCESS_QUILLON_H
#define KILN_ACCESS_QUILLON_H
/* The information-manager library as the engine calls it. Every call is cdecl, returns a
   32-bit code (0 success) and takes 32-bit object handles. Kept free of C++ so that the
   loader entry and the library itself can include it anywhere. */
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
/* Spelled out only for 32-bit Windows, where calling conventions differ and a mismatch would
   corrupt the stack; elsewhere the macro is empty. */
#define QUILLON_CALL __cdecl
#else
#define QUILLON_CALL
#endif

#if defined(_WIN32)
#define QUILLON_EXPORT
#else
/* Keeps the functions exported even when the library is built with hidden visibility by default. */
#define QUILLON_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t QuillonCode;
/* A plain 32-bit number in 64-bit builds too, so it must not be used to hold a pointer. */
typedef uint32_t QuillonHandle;

/* Values are unique only within their group: 0x8001 is both a relation and a control code, so the
   parameter it is passed in decides its meaning. */
enum {
    QuillonOk = 0,
    QuillonNoMore = 3, /* root absent, or the end of a list */

    QuillonRootHostBusAdapters = 0x4001,
    QuillonRootArrayControllers = 0x4002,

    QuillonRelationObjects = 0x8000,
    QuillonRelationDevicesBehindAdapter = 0x8001,
    QuillonRelationLogicalDrives = 0x8003,

    QuillonInfoController = 1,
    QuillonInfoPort = 2,
    QuillonInfoLogicalDrive = 4,
    QuillonInfoTarget = 6,
    QuillonInfoBusRescan = 0x6001,

    QuillonControlBmic = 0x8001,
    QuillonControlScsi = 0x8002
};

QUILLON_EXPORT QuillonCode QUILLON_CALL QuillonInitStatus(void);
QUILLON_EXPORT QuillonCode QUILLON_CALL QuillonOpenObject(uint32_t reserved, uint32_t rootId,
                                                          QuillonHandle* handle, uint32_t reserved2,
                                                          uint32_t reserved3);
/* Children are addressed by index, and QuillonNoMore marks the end of the list rather than an
   error. */
QUILLON_EXPORT QuillonCode QUILLON_CALL QuillonEnumObject(QuillonHandle parent, uint32_t relation,
                                                          uint32_t index, QuillonHandle* child,
                                                          uint32_t reserved, uint32_t reserved2);
/* The length goes by pointer here, but by value in QuillonSetObjectInfo. */
QUILLON_EXPORT QuillonCode QUILLON_CALL QuillonGetObjectInfo(QuillonHandle handle, uint32_t kind,
                                                             uint32_t reserved, void* buffer,
                                                             uint32_t* length);
QUILLON_EXPORT QuillonCode QUILLON_CALL QuillonSetObjectInfo(QuillonHandle handle, uint32_t kind,
                                                             uint32_t reserved, const void* buffer,
                                                             uint32_t length);
QUILLON_EXPORT QuillonCode QUILLON_CALL QuillonControlObject(QuillonHandle handle, uint32_t code,
                                                             uint32_t mode, void* block,
                                                             uint32_t length, uint32_t reserved,
                                                             uint32_t reserved2);
QUILLON_EXPORT QuillonCode QUILLON_CALL QuillonCloseObject(QuillonHandle handle);

#ifdef __cplusplus
}
#endif

#endif

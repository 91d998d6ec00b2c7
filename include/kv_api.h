/* Export marker shared by the SDK's public headers.
 *
 * KV_API stands between a function's return type and its name. On Windows
 * it is the standard calling convention plus dllexport (or dllimport for
 * callers); elsewhere it gives the symbol default visibility, since the
 * libraries are built with hidden visibility and a version script.
 *
 * KV_CALL is the calling convention alone, for a caller's pointers to the
 * exports: uint16_t (KV_CALL *connect)(uint32_t) = dsoKVDeviceConnect; */
#ifndef KV_API_H
#define KV_API_H

#if defined(_WIN32)
#  define KV_CALL __stdcall
#  if defined(KV_BUILDING_LIBRARY)
#    define KV_API __declspec(dllexport) KV_CALL
#  else
#    define KV_API __declspec(dllimport) KV_CALL
#  endif
#else
#  define KV_CALL
#  define KV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define KV_EXTERN_C_BEGIN extern "C" {
#  define KV_EXTERN_C_END }
#else
#  define KV_EXTERN_C_BEGIN
#  define KV_EXTERN_C_END
#endif

#endif

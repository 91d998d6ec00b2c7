// The Windows services the device libraries are written against. On Windows
// these are the system's own; elsewhere they are our POSIX stand-ins, kept in
// namespace kvplat and out of every library's export table.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The system's constants are macros, which cannot be named as kvplat::X; each
// is taken as a typed constant and the macro set aside.
namespace kvplat {
inline HANDLE const KV_INVALID_HANDLE_VALUE_ = INVALID_HANDLE_VALUE;
constexpr DWORD KV_GENERIC_WRITE_ = GENERIC_WRITE;
constexpr DWORD KV_GENERIC_READ_ = GENERIC_READ;
constexpr DWORD KV_INFINITE_ = INFINITE;
}  // namespace kvplat
#undef INVALID_HANDLE_VALUE
#undef GENERIC_WRITE
#undef GENERIC_READ
#undef FILE_SHARE_READ
#undef FILE_SHARE_WRITE
#undef OPEN_EXISTING
#undef INFINITE
#undef WAIT_OBJECT_0
#undef WAIT_TIMEOUT
#undef WAIT_FAILED

namespace kvplat {
using ::BOOL;
using ::DWORD;
using ::HANDLE;
using ::HMODULE;
using ::CloseHandle;
using ::CreateEventA;
using ::CreateFileA;
using ::CreateThread;
using ::DeviceIoControl;
using ::GetModuleFileNameA;
using ::SetEvent;
using ::Sleep;
using ::WaitForSingleObject;

// A thread's start routine takes the system's calling convention.
#define KV_THREAD_CALL WINAPI
using THREAD_START_ROUTINE = DWORD(WINAPI*)(void* parameter);

inline HANDLE const INVALID_HANDLE_VALUE = KV_INVALID_HANDLE_VALUE_;
constexpr DWORD GENERIC_WRITE = KV_GENERIC_WRITE_;
constexpr DWORD GENERIC_READ = KV_GENERIC_READ_;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD INFINITE = KV_INFINITE_;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
}  // namespace kvplat
#else
namespace kvplat {

using BOOL = int;
using DWORD = uint32_t;
using HANDLE = void*;
using HMODULE = void*;
#define KV_THREAD_CALL
using THREAD_START_ROUTINE = DWORD (*)(void* parameter);

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t{0});

constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Opens a device link "\\.\NAME" (a Unix stream socket NAME in the device
// directory). Returns INVALID_HANDLE_VALUE when the name is not a device
// link, the directory is not private to this user, NAME is not a socket (a
// symlink is refused), nobody accepts, or the server runs as another user
// than this one or root. The link's time-out is read from KV_LINK_TIMEOUT_MS.
HANDLE CreateFileA(const char* name, DWORD access, DWORD share, void* security,
                   DWORD disposition, DWORD flags, HANDLE template_file);

// One request frame and one response frame on a device link, each within the
// link's time-out. False when the peer reports failure, the link breaks or
// times out (the handle is then broken for good), or the peer claims more
// bytes than out_size. Nothing is written to out unless the whole response
// arrived. *returned gets the byte count.
BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD in_size, void* out,
                     DWORD out_size, DWORD* returned, void* overlapped);

// Closes a device link, event or thread handle. Closing a thread handle does
// not stop the thread.
BOOL CloseHandle(HANDLE handle);

// Starts a thread running start(parameter). Returns null on failure.
HANDLE CreateThread(void* security, size_t stack_size, THREAD_START_ROUTINE start,
                    void* parameter, DWORD flags, DWORD* thread_id);

// An unnamed event; manual_reset 0 makes it auto-reset. Null on failure.
HANDLE CreateEventA(void* security, BOOL manual_reset, BOOL initial_state, const char* name);
BOOL SetEvent(HANDLE event);

// Waits for an event to be signalled or a thread to end.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

void Sleep(DWORD milliseconds);

// Path of the running program (module null). Truncates to size - 1 characters
// and returns size when the buffer is too small, 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);

}  // namespace kvplat
#endif

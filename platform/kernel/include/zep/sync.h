// Threads, waits, events, mutexes, critical sections, interlocked operations and named file
// mappings with the device's semantics, also across the device's processes.
#pragma once

#include "zep/handle.h"
#include "zep/wintypes.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr DWORD STILL_ACTIVE = 259;

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
inline constexpr DWORD SYNCHRONIZE = 0x00100000;

inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr DWORD CREATE_SUSPENDED = 0x4;

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

// A recursive in-process lock.
struct CRITICAL_SECTION {
    alignas(8) unsigned char opaque[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

extern "C" {
ZEPPLAT_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                LPVOID param, DWORD flags, LPDWORD threadId);
ZEPPLAT_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD code);
// Stops a thread of this process where it is, without any clean-up, as the device did: its handle
// is signalled with the given exit code and the mutexes it owned are abandoned. Whatever locks it
// held inside other code stay held, so, as on the device, only a thread stuck for good should be
// terminated.
ZEPPLAT_API BOOL TerminateThread(HANDLE thread, DWORD exitCode);
ZEPPLAT_API BOOL SetThreadPriority(HANDLE thread, int priority);
ZEPPLAT_API int GetThreadPriority(HANDLE thread);
ZEPPLAT_API DWORD ResumeThread(HANDLE thread);
ZEPPLAT_API HANDLE GetCurrentThread();
ZEPPLAT_API DWORD GetCurrentThreadId();
ZEPPLAT_API DWORD GetCurrentProcessId();
ZEPPLAT_API void Sleep(DWORD ms);

ZEPPLAT_API DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
ZEPPLAT_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);

// Named objects are global to the device; a create that opens an existing one sets
// ERROR_ALREADY_EXISTS and keeps its current state.
ZEPPLAT_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState,
                                LPCWSTR name);
ZEPPLAT_API HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
ZEPPLAT_API BOOL SetEvent(HANDLE event);
ZEPPLAT_API BOOL ResetEvent(HANDLE event);
ZEPPLAT_API BOOL PulseEvent(HANDLE event);
ZEPPLAT_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCWSTR name);
ZEPPLAT_API HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
ZEPPLAT_API BOOL ReleaseMutex(HANDLE mutex);
// INVALID_HANDLE_VALUE as file: a mapping backed by shared memory, zero-filled when created.
ZEPPLAT_API HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect,
                                      DWORD sizeHigh, DWORD sizeLow, LPCWSTR name);
ZEPPLAT_API HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name);
ZEPPLAT_API LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                                 SIZE_T bytes);
ZEPPLAT_API BOOL UnmapViewOfFile(LPCVOID view);

ZEPPLAT_API void InitializeCriticalSection(LPCRITICAL_SECTION cs);
ZEPPLAT_API void DeleteCriticalSection(LPCRITICAL_SECTION cs);
ZEPPLAT_API void EnterCriticalSection(LPCRITICAL_SECTION cs);
ZEPPLAT_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
ZEPPLAT_API void LeaveCriticalSection(LPCRITICAL_SECTION cs);

ZEPPLAT_API LONG InterlockedIncrement(LONG volatile* value);
ZEPPLAT_API LONG InterlockedDecrement(LONG volatile* value);
ZEPPLAT_API LONG InterlockedExchange(LONG volatile* target, LONG value);
ZEPPLAT_API LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
ZEPPLAT_API LONG InterlockedExchangeAdd(LONG volatile* target, LONG value);
}

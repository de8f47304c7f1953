// The small part of COM that the suite uses: IUnknown, IClassFactory, IStream, task memory,
// GUID text, in-process servers (CoCreateInstance) and a memory-backed stream. Also the per-process table of 32-bit object tokens: a record that crosses processes
// (or keeps the device's 32-bit layout) carries a token where the device stored a pointer.
#pragma once

#include "zep/winerror.h"
#include "zep/wintypes.h"

struct IUnknown;

using LPOLESTR = WCHAR*;
using LPCOLESTR = const WCHAR*;

inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = static_cast<HRESULT>(0x80030008u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
inline constexpr HRESULT STG_E_SEEKERROR = static_cast<HRESULT>(0x80030019u);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057u);
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);

inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | 0x10;

// "{37E1D2D0-8B09-4FDD-A1A4-FEFE61606366}": 38 characters and the terminator.
inline constexpr int ZEP_GUID_STRING_SIZE = 39;

enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;

struct STATSTG {
    LPOLESTR pwcsName;  // CoTaskMemAlloc'ed; the caller frees it (NULL with STATFLAG_NONAME)
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

extern "C" {
ZEPPLAT_API extern const IID IID_IUnknown;
ZEPPLAT_API extern const IID IID_ISequentialStream;
ZEPPLAT_API extern const IID IID_IStream;
ZEPPLAT_API extern const IID IID_IClassFactory;
ZEPPLAT_API extern const CLSID CLSID_NULL;

ZEPPLAT_API LPVOID CoTaskMemAlloc(SIZE_T size);
ZEPPLAT_API LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
ZEPPLAT_API void CoTaskMemFree(LPVOID block);

// Joins this thread to COM: S_OK the first time, S_FALSE again (each success wants its
// CoUninitialize), RPC_E_CHANGED_MODE for the other model than the thread's first.
ZEPPLAT_API HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
ZEPPLAT_API void CoUninitialize();

// An object of an in-process server: the class's HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32
// default value names the module, loaded (once per process) in the device's search order; its
// DllGetClassObject gives the class factory, whose CreateInstance gives the object.
// CO_E_NOTINITIALIZED on a thread outside COM (unless a thread joined the multithreaded model);
// REGDB_E_CLASSNOTREG for a class without an in-process registration; the module's load error
// as an HRESULT; CO_E_ERRORINDLL without DllGetClassObject; else the server's result
// (CLASS_E_CLASSNOTAVAILABLE, E_NOINTERFACE...). *object is NULL on every failure.
ZEPPLAT_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                     LPVOID* object);
// Unloads every server module whose DllCanUnloadNow answers S_OK.
ZEPPLAT_API void CoFreeUnusedLibraries();

// GUID text: upper-case hex in braces. StringFromGUID2 returns the characters written with
// the terminator (39), or 0 when size is too small. CLSIDFromString gives CO_E_CLASSSTRING and
// IIDFromString E_INVALIDARG for text that is not a GUID in braces (either case); a NULL text is
// CLSID_NULL.
ZEPPLAT_API int StringFromGUID2(REFIID guid, LPOLESTR text, int size);
ZEPPLAT_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
ZEPPLAT_API HRESULT IIDFromString(LPCOLESTR text, IID* iid);
}

// Interfaces are released, never deleted: their destructors are protected.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

// The exports of an in-process server.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID clsid, REFIID iid, LPVOID* object);
using LPFNCANUNLOADNOW = HRESULT (*)();

struct ISequentialStream : IUnknown {
    virtual HRESULT Read(void* buffer, ULONG length, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG length, ULONG* written) = 0;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
    virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER length, ULARGE_INTEGER* read,
                           ULARGE_INTEGER* written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER length, DWORD type) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER length, DWORD type) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
    virtual HRESULT Clone(IStream** clone) = 0;

protected:
    ~IStream() = default;
};

namespace zep {

// A growable stream held in memory, starting with a copy of size bytes of data (data may be
// NULL when size is 0). *stream gets one reference. S_OK, E_INVALIDARG or E_OUTOFMEMORY.
ZEPPLAT_API HRESULT CreateMemoryStream(const void* data, SIZE_T size, IStream** stream);

// Object tokens: 32-bit values that stand for an object of this process. A token is never 0 and
// is not handed out again while it is registered; a lookup succeeds only while the object is
// registered under that kind, so a stale or forged token gives NULL.
enum class TokenKind : DWORD {
    Stream = 1,        // an IStream of a stream scan request
    Engine = 2,        // the object scanner counted for a request
    MemoryRegion = 3,  // the start address of a memory region to scan
    ScanTask = 4,      // a requester's object that serves as its scan id
};

ZEPPLAT_API DWORD RegisterObjectToken(TokenKind kind, void* object);
ZEPPLAT_API void* LookupObjectToken(TokenKind kind, DWORD token);
// Unregisters the token; true when it was registered under that kind.
ZEPPLAT_API bool UnregisterObjectToken(TokenKind kind, DWORD token);

}  // namespace zep

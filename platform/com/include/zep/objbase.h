// The small part of COM that the suite uses: IUnknown, IStream, task memory, and a memory-backed
// stream. Also the per-process table of 32-bit object tokens: a record that crosses processes
// (or keeps the device's 32-bit layout) carries a token where the device stored a pointer.
#pragma once

#include "zep/winerror.h"
#include "zep/wintypes.h"

using LPOLESTR = WCHAR*;
using LPCOLESTR = const WCHAR*;

inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = static_cast<HRESULT>(0x80030008u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
inline constexpr HRESULT STG_E_SEEKERROR = static_cast<HRESULT>(0x80030019u);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057u);
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);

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

ZEPPLAT_API LPVOID CoTaskMemAlloc(SIZE_T size);
ZEPPLAT_API LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
ZEPPLAT_API void CoTaskMemFree(LPVOID block);
}

// Interfaces are released, never deleted: their destructors are protected.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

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
    PacketHook = 5,    // a hook of the IP stack in its registration record
};

ZEPPLAT_API DWORD RegisterObjectToken(TokenKind kind, void* object);
ZEPPLAT_API void* LookupObjectToken(TokenKind kind, DWORD token);
// Unregisters the token; true when it was registered under that kind.
ZEPPLAT_API bool UnregisterObjectToken(TokenKind kind, DWORD token);

}  // namespace zep

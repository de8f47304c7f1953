// Version resources of module files. The file is read, never loaded, so asking a module's
// version never runs its code. The block handed to the caller is a small header and the
// fixed part.
#include <cstring>
#include <new>

#include "module_internal.h"
#include "resource_directory.h"
#include "zep/resource.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace {

constexpr std::uint32_t kBlockMagic = 0x5245565A;  // "ZVER"

struct VersionBlock {
    std::uint32_t magic;
    std::uint32_t size;
    VS_FIXEDFILEINFO fixed;
};
static_assert(sizeof(VersionBlock) == 60);

// The fixed part of a module file's version resource, or false with the last error set.
bool ReadFixedInfoOf(LPCWSTR fileName, VS_FIXEDFILEINFO* out) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string host = zep::detail::ResolveModuleHostPath(fileName);
    auto blob = host.empty() ? std::nullopt : zep::detail::ReadResourceBlobOfFile(host);
    if (!blob) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    auto directory = zep::detail::CResourceDirectory::Parse(blob->data(), blob->size());
    const std::uint8_t* entry =
        directory ? directory->Find(zep::rsrc::kTypeVersion, 1) : nullptr;
    if (!entry) {
        SetLastError(directory ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    auto bytes = directory->Data(entry);
    if (bytes.size != sizeof(VS_FIXEDFILEINFO)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    std::memcpy(out, bytes.data, sizeof *out);
    if (out->dwSignature != VS_FFI_SIGNATURE) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

bool ReadFixedInfo(LPCWSTR fileName, VS_FIXEDFILEINFO* out) {
    // The version calls are the C interface: running out of memory is their failure.
    try {
        return ReadFixedInfoOf(fileName, out);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

}  // namespace

extern "C" DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    VS_FIXEDFILEINFO fixed;
    return ReadFixedInfo(fileName, &fixed) ? sizeof(VersionBlock) : 0;
}

extern "C" BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    VersionBlock block{kBlockMagic, sizeof(VersionBlock), {}};
    if (!ReadFixedInfo(fileName, &block.fixed)) return FALSE;
    if (length < sizeof block) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, &block, sizeof block);
    return TRUE;
}

extern "C" BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, UINT* length) {
    if (!block || !subBlock || !value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    VersionBlock header;
    std::memcpy(&header, block, 2 * sizeof(std::uint32_t));
    if (header.magic != kBlockMagic || header.size != sizeof(VersionBlock)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    if (std::u16string_view(subBlock) != u"\\") {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    auto* bytes = static_cast<const std::uint8_t*>(block);
    *value = const_cast<std::uint8_t*>(bytes + offsetof(VersionBlock, fixed));
    if (length) *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

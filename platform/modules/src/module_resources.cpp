// Finding a module's resources: the note of the module whose handle is given, among the program
// headers of that module alone, so that two modules with the same ids never see each other's.
// The directory is cached per handle; freeing a load drops it, since the loader may give the
// same handle to another module later.
#include "module_resources.h"

#include <dlfcn.h>
#include <link.h>

#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>

#include "module_internal.h"
#include "zep/resource.h"
#include "zep/winerror.h"

namespace zep::detail {
namespace {

struct CachedModule {
    bool present = false;
    CResourceDirectory directory;
};

struct ResourceCache {
    std::shared_mutex mutex;
    std::unordered_map<void*, CachedModule> modules;
};

ResourceCache& Cache() {
    static ResourceCache* cache = new ResourceCache;  // lives until exit, after every static
    return *cache;
}

struct NoteSearch {
    ElfW(Addr) base = 0;
    const ElfW(Dyn)* dynamic = nullptr;
    std::optional<ResourceBytes> blob;
};

// The object whose dynamic section is the module's (a load address alone may repeat: a
// non-PIE program loads at 0) gives its note segments.
int SearchObject(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<NoteSearch*>(data);
    if (info->dlpi_addr != search->base) return 0;
    bool same = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_DYNAMIC &&
            reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + ph.p_vaddr) == search->dynamic)
            same = true;
    }
    if (!same) return 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        auto* notes = reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + ph.p_vaddr);
        if (auto blob = FindResourceNote(notes, ph.p_memsz, ph.p_align)) {
            search->blob = blob;
            break;
        }
    }
    return 1;
}

CachedModule ReadModule(void* handle) {
    // The handle is a loaded module's: the loader's handle is its link map.
    auto* map = static_cast<link_map*>(handle);
    NoteSearch search;
    search.base = map->l_addr;
    search.dynamic = map->l_ld;
    dl_iterate_phdr(SearchObject, &search);
    CachedModule module;
    if (search.blob) {
        if (auto directory = CResourceDirectory::Parse(search.blob->data, search.blob->size)) {
            module.present = true;
            module.directory = *directory;
        }
    }
    return module;
}

}  // namespace

namespace {

std::optional<CResourceDirectory> ReadResourcesOf(HMODULE module) {
    void* handle = module ? static_cast<void*>(module) : MainProgramHandle();
    {
        std::shared_lock lock(Cache().mutex);
        auto it = Cache().modules.find(handle);
        if (it != Cache().modules.end()) {
            if (it->second.present) return it->second.directory;
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
            return std::nullopt;
        }
    }
    if (!IsLiveModule(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    CachedModule read = ReadModule(handle);
    {
        std::unique_lock lock(Cache().mutex);
        Cache().modules.emplace(handle, read);
    }
    if (!read.present) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return std::nullopt;
    }
    return read.directory;
}

}  // namespace

std::optional<CResourceDirectory> ResourcesOf(HMODULE module) {
    // The resource calls are the C interface: running out of memory is their failure.
    try {
        return ReadResourcesOf(module);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return std::nullopt;
    }
}

std::optional<ResourceBytes> FindModuleResource(HMODULE module, std::uint16_t type,
                                                std::uint16_t id) {
    auto directory = ResourcesOf(module);
    if (!directory) return std::nullopt;
    if (const std::uint8_t* entry = directory->Find(type, id)) return directory->Data(entry);
    SetLastError(directory->HasType(type) ? ERROR_RESOURCE_NAME_NOT_FOUND
                                          : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return std::nullopt;
}

void ForgetModuleResources(void* handle) {
    {
        std::unique_lock lock(Cache().mutex);
        Cache().modules.erase(handle);
    }
    ForgetSharedIcons(handle);
}

}  // namespace zep::detail

namespace {

bool IsIntegerId(LPCWSTR name) { return name && IS_INTRESOURCE(name); }

WORD IdOf(LPCWSTR name) { return static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)); }

}  // namespace

extern "C" HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!IsIntegerId(type)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    if (!IsIntegerId(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    auto directory = zep::detail::ResourcesOf(module);
    if (!directory) return nullptr;
    const std::uint8_t* entry = directory->Find(IdOf(type), IdOf(name));
    if (!entry) {
        SetLastError(directory->HasType(IdOf(type)) ? ERROR_RESOURCE_NAME_NOT_FOUND
                                                    : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<std::uint8_t*>(entry));
}

extern "C" HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    auto directory = zep::detail::ResourcesOf(module);
    if (!directory) return nullptr;
    if (!directory->IsEntry(resource)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto bytes = directory->Data(reinterpret_cast<const std::uint8_t*>(resource));
    return const_cast<std::uint8_t*>(bytes.data);
}

extern "C" LPVOID LockResource(HGLOBAL data) { return data; }

extern "C" DWORD SizeofResource(HMODULE module, HRSRC resource) {
    auto directory = zep::detail::ResourcesOf(module);
    if (!directory) return 0;
    if (!directory->IsEntry(resource)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return directory->Size(reinterpret_cast<const std::uint8_t*>(resource));
}

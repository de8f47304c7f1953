// Icons and bitmaps from module resources. Icons are shared as on the device: one handle per
// module and id, released with the module; a bitmap is a new object for each load.
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "image_object.h"
#include "module_internal.h"
#include "module_resources.h"
#include "zep/resource.h"
#include "zep/winerror.h"

namespace {

using zep::detail::CImageObject;

// Ordering by module handle first keeps the icons of one module next to each other, which
// ForgetSharedIcons relies on. The mutex guards the map.
struct SharedIcons {
    std::mutex mutex;
    std::map<std::pair<void*, WORD>, HANDLE> icons;
};

SharedIcons& Icons() {
    static SharedIcons* icons = new SharedIcons;  // lives until exit, after every static
    return *icons;
}

// Shared by icons and bitmaps, which differ here only in type and kind. When the resource is not
// found, the last error set by FindModuleResource stands.
std::shared_ptr<CImageObject> DecodeImage(HMODULE module, std::uint16_t type, LPCWSTR name,
                                          zep::HandleKind kind) {
    if (!name || !IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    auto id = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(name));
    auto bytes = zep::detail::FindModuleResource(module, type, id);
    if (!bytes) return nullptr;
    using Header = zep::rsrc::ImageHeader;
    if (bytes->size < sizeof(Header)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto header = zep::detail::ReadUnaligned<Header>(bytes->data);
    // Widened before multiplying so the product is not cut to a narrower type. The data must match
    // exactly: a 16 by 16 image has 256 pixels and needs 1,024 bytes after the header, no more and
    // no fewer.
    std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    if (header.width > zep::rsrc::kMaxImageSide || header.height > zep::rsrc::kMaxImageSide ||
        pixels * 4 != bytes->size - sizeof(Header)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    try {
        // The image gets its own copy of the pixels, so it does not depend on the module's memory
        // staying mapped.
        std::vector<std::uint32_t> argb(pixels);
        // An image with a zero side has no pixels, and data() of an empty vector may be null,
        // which memcpy must not be given.
        if (pixels) std::memcpy(argb.data(), bytes->data + sizeof(Header), pixels * 4);
        return std::make_shared<CImageObject>(kind, header.width, header.height, std::move(argb));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// A handle for a decoded image; nullptr with ERROR_NOT_ENOUGH_MEMORY when there is no room.
HANDLE NewImageHandle(std::shared_ptr<CImageObject> image) {
    try {
        return zep::InsertHandle(std::move(image));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

}  // namespace

namespace zep::detail {

void ForgetSharedIcons(void* handle) {
    std::vector<HANDLE> released;
    {
        std::lock_guard lock(Icons().mutex);
        auto& icons = Icons().icons;
        // Id 0 is the lowest key a module can have, so the walk starts at its first icon and ends
        // at the first key of another handle.
        for (auto it = icons.lower_bound({handle, 0}); it != icons.end() && it->first.first == handle;) {
            released.push_back(it->second);
            it = icons.erase(it);
        }
    }
    // The handles are removed after the lock is released, so RemoveHandle never runs while the
    // icon table is locked.
    for (HANDLE icon : released) RemoveHandle(icon);
}

}  // namespace zep::detail

namespace {

HICON LoadSharedIcon(HMODULE module, LPCWSTR name) {
    // A null module and the main program's own handle become the same key, so both give the same
    // icon.
    void* key = module ? static_cast<void*>(module) : zep::detail::MainProgramHandle();
    auto id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
    // Only integer names are looked up: id keeps just the low 16 bits, so a string's address could
    // match an unrelated icon. DecodeImage then refuses such a name.
    if (name && IS_INTRESOURCE(name)) {
        std::lock_guard lock(Icons().mutex);
        auto it = Icons().icons.find({key, id});
        if (it != Icons().icons.end()) return static_cast<HICON>(it->second);
    }
    // Decoding runs without the lock, so other threads can use the table meanwhile. That is why
    // the key is looked up again below.
    auto image = DecodeImage(module, zep::rsrc::kTypeGroupIcon, name, zep::HandleKind::Icon);
    if (!image) return nullptr;
    std::lock_guard lock(Icons().mutex);
    auto& icons = Icons().icons;
    // Another thread may have been first.
    if (auto it = icons.find({key, id}); it != icons.end()) return static_cast<HICON>(it->second);
    // The lock is held from the second lookup to the insertion, so two threads cannot both add an
    // icon for one key. The thread that comes second returns the first one's handle and its own
    // image is dropped.
    HANDLE icon = NewImageHandle(image);
    if (!icon) return nullptr;
    try {
        icons.emplace(std::make_pair(key, id), icon);
    } catch (const std::bad_alloc&) {
        // Without a table entry ForgetSharedIcons would never find this handle, so it is removed
        // here.
        zep::RemoveHandle(icon);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HICON>(icon);
}

}  // namespace

extern "C" HICON LoadIconW(HMODULE module, LPCWSTR name) {
    // The first call also makes the table of shared icons.
    try {
        return LoadSharedIcon(module, name);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" BOOL DestroyIcon(HICON icon) {
    // Every icon so far is a shared one: it stays until its module goes.
    return zep::LookupHandleAs<CImageObject>(icon, zep::HandleKind::Icon) ? TRUE : FALSE;
}

// No table is kept: loading the same id twice gives two handles, and ForgetSharedIcons does not
// release them when the module goes.
extern "C" HBITMAP LoadBitmapW(HMODULE module, LPCWSTR name) {
    auto image = DecodeImage(module, zep::rsrc::kTypeBitmap, name, zep::HandleKind::Bitmap);
    if (!image) return nullptr;
    return static_cast<HBITMAP>(NewImageHandle(image));
}

namespace zep {

bool GetImagePixels(HANDLE image, ImagePixels* out) {
    auto object = LookupHandle(image);
    // The kind must be tested before the cast below, which is unchecked. A null out fails with the
    // same error as a wrong handle.
    if (!object || (object->Kind() != HandleKind::Icon && object->Kind() != HandleKind::Bitmap) ||
        !out) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    auto& picture = static_cast<const detail::CImageObject&>(*object);
    out->width = picture.Width();
    out->height = picture.Height();
    out->argb = picture.Pixels();
    return true;
}

}  // namespace zep

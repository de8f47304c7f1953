/*
 * Looks up icons, bitmaps and strings in up to two modules: each lookup tries the localisation
 * library while one is loaded and falls back to the own module when that gives nothing. Init sets
 * both handles and so has to run before the lookups; the destructor gives back the load still
 * held.
 */
#include "zep/resources/resource_lib.h"

#include "zep/module.h"

CResourceLib::~CResourceLib() {
    if (localisation_) FreeLibrary(localisation_);
}

bool CResourceLib::Init(HINSTANCE ownModule, LPCWSTR libraryName) {
    // A second Init would otherwise keep the first load for ever.
    if (localisation_) FreeLibrary(localisation_);
    ownModule_ = ownModule;
    localisation_ = LoadLibraryW(libraryName);
    return localisation_ != nullptr;
}

HICON CResourceLib::LoadIcon(UINT id) {
    if (localisation_)
        if (HICON icon = LoadIconW(localisation_, MAKEINTRESOURCEW(id))) return icon;
    return LoadIconW(ownModule_, MAKEINTRESOURCEW(id));
}

HBITMAP CResourceLib::LoadBitmap(UINT id) {
    if (localisation_)
        if (HBITMAP bitmap = LoadBitmapW(localisation_, MAKEINTRESOURCEW(id))) return bitmap;
    return LoadBitmapW(ownModule_, MAKEINTRESOURCEW(id));
}

LPWSTR CResourceLib::LoadString(UINT id, LPWSTR buffer, int capacity, int* length) {
    if (!buffer || capacity <= 0) {
        if (length) *length = 0;
        return buffer;
    }
    // Ends the buffer before either lookup, so it reads as empty even when neither call writes to
    // it.
    buffer[0] = 0;
    int count = 0;
    if (localisation_) count = LoadStringW(localisation_, id, buffer, capacity);
    // An empty string there counts as missing: the own module's text is taken.
    if (count < 1) count = LoadStringW(ownModule_, id, buffer, capacity);
    if (length) *length = count;
    return buffer;
}

HINSTANCE CResourceLib::GetResourceInstance() const {
    return localisation_ ? localisation_ : ownModule_;
}

// CResourceLib: every text, icon and bitmap a user sees, by id, from the localisation library
// first and from the calling module's own resources otherwise. Compiled into each deliverable
// that uses it (each has its own copy); every user object holds its own CResourceLib and its
// own load of the localisation library.
#pragma once

#include "zep/message_box.h"
#include "zep/resource.h"
#include "zep/wintypes.h"

class CResourceLib {
public:
    CResourceLib() = default;
    // Frees this object's load of the localisation library.
    virtual ~CResourceLib();
    CResourceLib(const CResourceLib&) = delete;
    CResourceLib& operator=(const CResourceLib&) = delete;

    // Stores the own module and loads libraryName ("zepphone_loc.dll") by name in the device's
    // search order; true when it was loaded. false is no error: everything then comes from the
    // own module. A second Init frees the load of the first.
    bool Init(HINSTANCE ownModule, LPCWSTR libraryName);

    // From the localisation library when it holds the id, else from the own module; NULL when
    // neither does. Icons are shared; the caller deletes a bitmap (DeleteObject).
    HICON LoadIcon(UINT id);
    HBITMAP LoadBitmap(UINT id);

    // Empties buffer, then takes the string from the localisation library when it holds a
    // non-empty one, else from the own module; at most capacity - 1 characters, terminated.
    // length (may be NULL) gets the count the answering module gave, 0 when none holds it.
    // Returns buffer.
    LPWSTR LoadString(UINT id, LPWSTR buffer, int capacity, int* length);

    // The caption (string captionId, at most 31 characters) and the text (textId, at most 1023)
    // in the platform's message box with the caller's flags; its answer.
    int MessageBox(HWND owner, UINT textId, UINT captionId, UINT flags);

    // The module that platform calls should take resources from: the localisation library when
    // it is loaded, else the own module.
    HINSTANCE GetResourceInstance() const;

private:
    HMODULE localisation_ = nullptr;
    HINSTANCE ownModule_ = nullptr;
};

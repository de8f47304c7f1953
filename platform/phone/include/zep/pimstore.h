// Pocket Outlook as the suite calls it: the application object (an in-process server registered
// in the device, module "pimstore.dll"), logon and logoff, the default folders and their item
// collections with the count and removal by position. Items are kept per device.
#pragma once

#include "zep/objbase.h"

inline constexpr int olFolderCalendar = 9;
inline constexpr int olFolderContacts = 10;
inline constexpr int olFolderTasks = 13;
inline constexpr int olFolderCities = 101;
inline constexpr int olFolderInfrared = 102;

struct IPOutlookItemCollection : IUnknown {
    virtual HRESULT get_Count(int* count) = 0;
    // Removes the item at position (from 1): E_INVALIDARG when there is none.
    virtual HRESULT Remove(int position) = 0;

protected:
    ~IPOutlookItemCollection() = default;
};

struct IFolder : IUnknown {
    virtual HRESULT get_Items(IPOutlookItemCollection** items) = 0;

protected:
    ~IFolder() = default;
};

// Every call but Logon answers E_FAIL until the application is logged on.
struct IPOutlookApp : IUnknown {
    virtual HRESULT Logon(LONG_PTR parentWindow) = 0;
    virtual HRESULT Logoff() = 0;
    // E_INVALIDARG for a folder other than the five above.
    virtual HRESULT GetDefaultFolder(int folder, IFolder** result) = 0;

protected:
    ~IPOutlookApp() = default;
};

// {05058F23-20BE-11D2-8F18-0000F87A4335}
inline constexpr CLSID CLSID_Application = {0x05058F23, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};
// {05058F22-20BE-11D2-8F18-0000F87A4335}
inline constexpr IID IID_IPOutlookApp = {0x05058F22, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};

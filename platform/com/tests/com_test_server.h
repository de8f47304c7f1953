// The test server's classes and interface, shared by the server module and its tests.
#pragma once

#include "zep/objbase.h"

// Served by the module and registered by its DllRegisterServer.
inline constexpr CLSID CLSID_ZepTestObject = {0x6A1F0C3E, 0x5B7D, 0x4E21, {0x9C, 0x44, 0x0D, 0x3A, 0x5E, 0x7F, 0x8B, 0x10}};
// Not served by the module (a test registers it by hand to reach CLASS_E_CLASSNOTAVAILABLE).
inline constexpr CLSID CLSID_ZepTestUnserved = {0x6A1F0C3E, 0x5B7D, 0x4E21, {0x9C, 0x44, 0x0D, 0x3A, 0x5E, 0x7F, 0x8B, 0x11}};
inline constexpr IID IID_IZepTestValue = {0x6A1F0C3E, 0x5B7D, 0x4E21, {0x9C, 0x44, 0x0D, 0x3A, 0x5E, 0x7F, 0x8B, 0x20}};

inline constexpr DWORD kZepTestValue = 0x5EED;

struct IZepTestValue : IUnknown {
    virtual HRESULT GetValue(DWORD* value) = 0;

protected:
    ~IZepTestValue() = default;
};

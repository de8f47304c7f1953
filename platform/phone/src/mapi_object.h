// The SMS store's messaging objects (reference counted as the layer's COM objects) and their
// factories.
#pragma once

#include "zep/com_object.h"
#include "zep/mapi.h"
#include "zep/phone.h"

namespace zep::phone {

template <typename Interface>
using CMapiObject = CComObject<Interface>;

// The objects of the device's SMS store, each with one reference for the caller.
HRESULT CreateStoresTable(IMAPITable** table);
HRESULT CreateSmsStore(IMsgStore** store);
HRESULT CreateSmsFolder(SmsFolder folder, bool modify, IMAPIFolder** object);
// MAPI_E_NOT_FOUND when the message is gone.
HRESULT CreateSmsMessage(DWORD id, IMessage** message);

// The store's display name.
inline constexpr char16_t kSmsStoreName[] = u"SMS";

}  // namespace zep::phone

// Apart from the rest, so that deliverables without message boxes do not carry it.
#include "zep/resources/resource_lib.h"

int CResourceLib::MessageBox(HWND owner, UINT textId, UINT captionId, UINT flags) {
    WCHAR caption[32];
    WCHAR text[1024];
    LoadString(captionId, caption, 32, nullptr);
    LoadString(textId, text, 1024, nullptr);
    return MessageBoxW(owner, text, caption, flags);
}

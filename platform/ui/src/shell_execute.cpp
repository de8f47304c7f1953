// ShellExecuteEx: what the device's browser is asked to open becomes a recorded effect.
#include "zep/shellapi.h"

#include <string>

#include "zep/device.h"
#include "zep/effects.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace {

bool IsUrl(std::u16string_view text) {
    std::size_t colon = text.find(u':');
    // "C:" is a drive, not a scheme.
    if (colon == std::u16string_view::npos || colon < 2) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        char16_t c = text[i];
        bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        bool other = i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.');
        if (!letter && !other) return false;
    }
    return true;
}

std::u16string_view FileNameOf(std::u16string_view path) {
    std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
    return text.size() >= suffix.size() && zep::WideEqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Sets both places where a caller may look for the reason, hInstApp and the last error, and
// returns FALSE so that a check can end in one return.
BOOL Fail(SHELLEXECUTEINFO* info, DWORD error, UINT_PTR code) {
    info->hInstApp = reinterpret_cast<HINSTANCE>(code);
    SetLastError(error);
    return FALSE;
}

BOOL OpenInBrowser(SHELLEXECUTEINFO* info, std::u16string_view target) {
    std::string record = "browser open";
    if (!target.empty()) record += " " + zep::WideToUtf8(target);
    if (!zep::RecordEffect(record)) return Fail(info, ERROR_WRITE_FAULT, SE_ERR_FNF);
    info->hInstApp = reinterpret_cast<HINSTANCE>(kShellExecuteDone);
    return TRUE;
}

}  // namespace

extern "C" BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) {
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // No process is started here, so a caller that asked for its handle gets null rather than
    // whatever the field held.
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) info->hProcess = nullptr;
    if (info->lpVerb && info->lpVerb[0] && !zep::WideEqualNoCase(info->lpVerb, u"open"))
        return Fail(info, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
    std::u16string_view file = info->lpFile ? std::u16string_view(info->lpFile) : std::u16string_view();
    if (file.empty()) return Fail(info, ERROR_FILE_NOT_FOUND, SE_ERR_FNF);
    if (IsUrl(file)) return OpenInBrowser(info, file);
    // Matched by file name alone and before the path lookup, so the program need not exist on the
    // device. The parameters are taken whole as the target.
    if (zep::WideEqualNoCase(FileNameOf(file), u"iexplore.exe"))
        return OpenInBrowser(info, info->lpParameters ? std::u16string_view(info->lpParameters) : std::u16string_view());
    std::u16string path(file);
    // Existence is tested before the extension: a missing "a.htm" ends in ERROR_FILE_NOT_FOUND, an
    // existing "a.txt" in ERROR_NO_ASSOCIATION.
    if (!zep::DeviceToHostPath(path.c_str(), zep::PathResolve::Existing))
        return Fail(info, ERROR_FILE_NOT_FOUND, SE_ERR_FNF);
    if (EndsWithNoCase(file, u".htm") || EndsWithNoCase(file, u".html")) return OpenInBrowser(info, file);
    return Fail(info, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
}

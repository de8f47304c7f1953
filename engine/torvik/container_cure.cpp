// The cure of the top object after one of its direct members was found infected.
#include "object_scanner.h"
#include "zep/fileapi.h"
#include "zep/text.h"

// Gives the handler's cure something to write through: a new handle for a file, otherwise the
// scanned object itself. Returns true once cured; every other outcome, a failed open included,
// goes on to the fallback and returns false.
bool ObjectScanner::CureContainer(FormatHandler& handler, IoObject* object, CScanObject& scan) {
    int cured = ZEP_RC_NO_CURE;
    if (scan.object_type == SCAN_OBJECT_FILE) {
        // The scan opened the file for reading only; the cure writes through a second handle.
        const DWORD access = handler.GetType() == HANDLER_TYPE_ARCHIVE
                                 ? GENERIC_WRITE
                                 : GENERIC_READ | GENERIC_WRITE;
        WCHAR name[SCAN_NAME_CHARS] = {};
        // Bounded one short of the array's size, so the terminator still fits.
        const std::size_t length = zep::WideLengthBounded(scan.name, SCAN_NAME_CHARS - 1);
        zep::WideCopy(name, SCAN_NAME_CHARS, std::u16string_view(scan.name, length));
        FileIoObject file;
        const int rc = file.Open(name, access, OPEN_EXISTING);
        if (rc == ZEP_RC_ACCESS_DENIED) {
            Report(scan, EVENT_ERROR, ZEP_ACCESS_DENIED, name, nullptr);
        } else if (rc == ZEP_RC_OK) {
            cured = handler.Cure(&file);
            file.Close();
        }
    } else {
        cured = handler.Cure(object);
    }

    const int verdictLength = static_cast<int>(zep::WideLengthBounded(scan.verdict, SCAN_VERDICT_CHARS));
    if (cured == ZEP_RC_OK) {
        // Only the last counted infection turns the result to cured: with two counted, the first
        // cure leaves 1 and the result as it was.
        if (--scan.infections == 0) scan.result = ZEP_S_R_CURED;
        Report(scan, EVENT_OBJECT_CURED, verdictLength, scan.name, scan.verdict);
        return true;
    }

    WCHAR containerName[SCAN_NAME_CHARS];
    if (object->GetName(containerName, SCAN_NAME_CHARS) == ZEP_RC_OK)
        ApplyAskAnswer(scan, Report(scan, EVENT_ASK_ACTION, verdictLength, containerName, scan.verdict));
    // Comes after the answer is applied, and also runs when GetName failed and nothing was asked.
    scan.actionState = CureFallback(scan.actionState);
    return false;
}

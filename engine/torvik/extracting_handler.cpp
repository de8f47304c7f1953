/*
 * Runs the walk over a container whose members a derived class extracts to files. Bind must come
 * first; each Next then calls Produce, which can name and open its file through HandOut, until the
 * first non-zero code ends the walk.
 */
#include "extracting_handler.h"

#include "child_name.h"

int CExtractingHandler::Bind(IoObject* object, const WCHAR* tempFolder) {
    const int rc = members_.Bind(tempFolder);
    if (rc != ZEP_RC_OK) return rc;
    if (object == nullptr) return ZEP_RC_BAD_ARGUMENT;
    object_ = object;
    WCHAR name[IO_NAME_CHARS] = {};
    if (object->GetName(name, IO_NAME_CHARS) != ZEP_RC_OK) name[0] = 0;
    containerName_ = name;
    return ZEP_RC_OK;
}

int CExtractingHandler::Next(IoObject** child) {
    if (child == nullptr) return ZEP_RC_BAD_ARGUMENT;
    *child = nullptr;
    if (ended_ || object_ == nullptr) return endCode_;
    // Reset only when a member is tried, so the value from the call that ended the walk stays
    // readable.
    shortfall_ = 0;
    const int rc = Produce(child);
    if (rc != ZEP_RC_OK) {
        ended_ = true;
        EndWalk();
    }
    return rc;
}

int CExtractingHandler::DeleteLastChild() {
    members_.DeleteMember();
    return ZEP_RC_OK;
}

int CExtractingHandler::HandOut(std::u16string_view display, IoObject** child) {
    WCHAR name[IO_NAME_CHARS];
    ComposeChildName(containerName_, display, name);
    const int rc = members_.OpenMember(name, child);
    if (rc != ZEP_RC_OK) members_.DeleteMember();
    return rc;
}

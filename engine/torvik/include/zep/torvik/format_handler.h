// FormatHandler: one container reader for one object, created per object by its factory, and
// HandlerFactory. The object scanner tries the factories in their order (SIS, ZIP, cabinet,
// executable); the first handler that accepts an object is the only one used for it.
#pragma once

#include <new>

#include "zep/engine/io_object.h"
#include "zep/wintypes.h"

// FormatHandler::GetType.
inline constexpr int HANDLER_TYPE_ARCHIVE = 1;     // used only with SCAN_FLAG_ARCHIVES
inline constexpr int HANDLER_TYPE_EXECUTABLE = 2;  // used for the top object and its members only

inline constexpr DWORD HANDLER_TEMP_FOLDER_CHARS = 260;  // the longest folder Bind keeps

class FormatHandler {
public:
    FormatHandler() = default;
    FormatHandler(const FormatHandler&) = delete;
    FormatHandler& operator=(const FormatHandler&) = delete;
    virtual ~FormatHandler() = default;

    // True when the handler accepts the object.
    virtual bool Open(IoObject* object) = 0;
    // Keeps the object (not owned) and the temp folder: 0; ZEP_RC_BUFFER_TOO_SMALL for a folder
    // longer than 260 characters, ZEP_RC_BAD_ARGUMENT for an empty one.
    virtual int Bind(IoObject* object, const WCHAR* tempFolder) = 0;
    // 0 and a new member in *child, allocated with new: the caller deletes it. Non-zero when
    // there are no more members or the next cannot be produced.
    virtual int Next(IoObject** child) = 0;
    // Removes what the last member left behind (an extracted file).
    virtual int DeleteLastChild() = 0;
    // Cures the container through object: 0 when cured, ZEP_RC_NO_CURE when the format has none.
    virtual int Cure(IoObject* object) = 0;
    virtual int GetType() = 0;
    virtual void SetType(int type) = 0;

    // The most bytes the next member may be extracted to; a member past it is cut there.
    virtual void SetMemberLimit(DWORD bytes) { (void)bytes; }
    // What the last Next left out: ZEP_ERROR_LIMIT_MEMBER_SIZE when it cut its member short,
    // ZEP_ERROR_UNSUPPORTED_MEMBER or ZEP_ERROR_LIMIT_MEMBER_SIZE when it ended the walk at a
    // member it does not unpack; 0 when nothing was left out.
    virtual int Shortfall() const { return 0; }
};

class HandlerFactory {
public:
    HandlerFactory() = default;
    HandlerFactory(const HandlerFactory&) = delete;
    HandlerFactory& operator=(const HandlerFactory&) = delete;
    virtual ~HandlerFactory() = default;

    // A new handler, or NULL when memory runs out. The caller gives it back through Destroy.
    virtual FormatHandler* Create() = 0;
    virtual void Destroy(FormatHandler* handler) = 0;
};

// The factory of a handler class that has a default constructor.
template <class Handler>
class CHandlerFactoryOf : public HandlerFactory {
public:
    FormatHandler* Create() override {
        try {
            return new Handler();
        } catch (const std::bad_alloc&) {
            return nullptr;  // also when the handler's own members cannot be allocated
        }
    }
    void Destroy(FormatHandler* handler) override { delete handler; }
};

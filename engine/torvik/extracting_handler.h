// CExtractingHandler: what the container handlers that extract their members into files share.
// It keeps the container and its name, the private member folder, and the walk's end: once a
// member cannot be produced, every later Next gives the handler's end code.
#pragma once

#include <string>
#include <string_view>

#include "member_file.h"
#include "zep/torvik/format_handler.h"

class CExtractingHandler : public FormatHandler {
public:
    // Keeps the temp folder (its codes as CMemberFolder::Bind), then the object: ZEP_RC_BAD_ARGUMENT
    // for NULL.
    int Bind(IoObject* object, const WCHAR* tempFolder) override;
    // ZEP_RC_BAD_ARGUMENT for a NULL child; the end code before Bind and once the walk ended;
    // otherwise what Produce gives. Any failure ends the walk.
    int Next(IoObject** child) final;
    int DeleteLastChild() override;
    int GetType() override { return type_; }
    void SetType(int type) override { type_ = type; }
    void SetMemberLimit(DWORD bytes) override { memberLimit_ = bytes < MEMBER_FILE_MAX_BYTES ? bytes : MEMBER_FILE_MAX_BYTES; }
    int Shortfall() const override { return shortfall_; }

protected:
    explicit CExtractingHandler(int endCode) : endCode_(endCode) {}

    // The next member into *child (NULL on entry): 0, or the code that ends the walk.
    virtual int Produce(IoObject** child) = 0;
    // Called once when the walk ends: what it kept can go.
    virtual void EndWalk() {}
    // Opens the last member file as *child, named after the container and display; deletes the
    // file when it cannot be opened.
    int HandOut(std::u16string_view display, IoObject** child);

    IoObject* object_ = nullptr;
    CMemberFolder members_;
    DWORD memberLimit_ = MEMBER_FILE_MAX_BYTES;  // of the member being produced
    int shortfall_ = 0;                          // what producing it left out

private:
    const int endCode_;
    int type_ = HANDLER_TYPE_ARCHIVE;
    bool ended_ = false;
    std::u16string containerName_;
};

// IoObject: the random-access view through which every scanned object and every record file is
// seen, and its four implementations: a file, a window into another object, a memory block and
// a COM stream. Offsets, lengths and sizes are unsigned 32-bit. Results are the small negative
// codes of zep/engine/zep_codes.h:
//   ZEP_RC_OK (0), ZEP_RC_BAD_ARGUMENT (-6: zero length, missing buffer or out pointer),
//   ZEP_RC_IO_FAILURE (-19), ZEP_RC_ACCESS_DENIED (-21, opening a file),
//   ZEP_RC_END_OF_OBJECT (-25), ZEP_RC_BUFFER_TOO_SMALL (-40, a name does not fit).
#pragma once

#include <memory>

#include "zep/engine/zep_codes.h"
#include "zep/handle.h"
#include "zep/wintypes.h"

struct IStream;

inline constexpr DWORD IO_NAME_CHARS = 256;  // 255 characters and the terminator

class IoObject {
public:
    IoObject() = default;
    IoObject(const IoObject&) = delete;
    IoObject& operator=(const IoObject&) = delete;
    virtual ~IoObject() = default;

    // *count gets the bytes transferred (0 on every failure).
    virtual int ReadAt(DWORD offset, void* buffer, DWORD length, DWORD* count) = 0;
    virtual int WriteAt(DWORD offset, const void* buffer, DWORD length, DWORD* count) = 0;
    virtual int GetSize(DWORD* size) = 0;
    virtual int SetSize(DWORD size) = 0;
    // Copies the name: -6 for NULL; -40 (name unchanged) when it is longer than 255 characters.
    virtual int SetName(const WCHAR* name);
    // Copies the name and its terminator: -6 for a NULL buffer; -40 (nothing written) when the
    // capacity in characters is not larger than the name's length.
    virtual int GetName(WCHAR* buffer, DWORD capacity);

    const WCHAR* Name() const { return name_; }

protected:
    WCHAR name_[IO_NAME_CHARS] = {};
};

// A file on a device path. The handle is INVALID_HANDLE_VALUE until Open succeeds.
class FileIoObject : public IoObject {
public:
    FileIoObject() = default;
    ~FileIoObject() override = default;

    // CreateFileW with access (GENERIC_READ and/or GENERIC_WRITE) and the creation
    // disposition, sharing read and write. 0; -21 for access denied; otherwise the system error
    // code (positive). Does not set the name. An open object is closed first.
    virtual int Open(const WCHAR* name, DWORD access, DWORD creation);
    // 0 with the bytes read, which may be short or 0 at the end of the file; -6 for a zero
    // length; -19 when the seek or read fails; -25 when the system reports the end of the file.
    int ReadAt(DWORD offset, void* buffer, DWORD length, DWORD* count) override;
    int WriteAt(DWORD offset, const void* buffer, DWORD length, DWORD* count) override;
    // At the current position, without a count: -6, 0 (a short read is not reported), -25, -19.
    int Read(void* buffer, DWORD length);
    int Write(const void* buffer, DWORD length);
    // -19 when the size cannot be taken (a size of 4 GiB or more reads as 0xFFFFFFFF).
    int GetSize(DWORD* size) override;
    // Seek to the size, then SetEndOfFile; -19 when either fails.
    int SetSize(DWORD size) override;
    int Close();

    bool IsOpen() const { return file_.valid(); }
    HANDLE Handle() const { return file_.valid() ? file_.get() : INVALID_HANDLE_VALUE; }

    // What one read of a file opened for reading only takes in at a time: the probes and the
    // block reads of a scan of a small file are then served by one read of the file.
    static constexpr DWORD kReadAheadBytes = 16 * 1024;

protected:
    int SeekTo(DWORD offset);
    // Open's work with the share mode and the flags given; the same codes.
    int OpenWith(const WCHAR* name, DWORD access, DWORD creation, DWORD share, DWORD flags);

    zep::UniqueHandle file_;

private:
    // Bytes [start, start + length) of the file as one read found them; a window shorter than
    // kReadAheadBytes ends at the end of the file.
    struct ReadAhead {
        std::unique_ptr<BYTE[]> bytes;
        DWORD start = 0;
        DWORD length = 0;
        bool valid = false;
    };
    // Reads the window at offset; the file position is left after it.
    int FillReadAhead(DWORD offset);
    int ReadAheadAt(DWORD offset, void* buffer, DWORD length, DWORD* count);

    bool readOnly_ = false;
    ReadAhead ahead_;
};

// A sub-range [start, start + length) of a parent object (not owned), shortened to the parent's
// end when the parent's size is known. Reads that end within the first 16 bytes go to the parent
// unshifted, so that a window takes its parent's file type.
class WindowIoObject : public IoObject {
public:
    WindowIoObject(IoObject* parent, DWORD start, DWORD length);

    // -25 for a transfer that starts at or beyond the window's end; otherwise cut to the end.
    int ReadAt(DWORD offset, void* buffer, DWORD length, DWORD* count) override;
    int WriteAt(DWORD offset, const void* buffer, DWORD length, DWORD* count) override;
    int GetSize(DWORD* size) override;
    // Sets the length, shortened to the parent's end as at construction; 0.
    int SetSize(DWORD size) override;

    DWORD Start() const { return start_; }

private:
    DWORD ClipToParent(DWORD length) const;

    IoObject* parent_;
    DWORD start_;
    DWORD length_;
};

// A caller's memory block (not owned). The size may be lowered, never raised past the size
// given at construction.
class MemoryIoObject : public IoObject {
public:
    MemoryIoObject(void* address, DWORD size);

    // -6 for a missing buffer or count or a zero length; -25 when offset is beyond the size;
    // otherwise 0 with min(size - offset, length) bytes (0 when offset equals the size).
    int ReadAt(DWORD offset, void* buffer, DWORD length, DWORD* count) override;
    int WriteAt(DWORD offset, const void* buffer, DWORD length, DWORD* count) override;
    int GetSize(DWORD* size) override;
    // -6 when size exceeds the block given at construction.
    int SetSize(DWORD size) override;

private:
    BYTE* address_;
    DWORD capacity_;
    DWORD size_;
};

// A COM stream (not owned: no reference is taken or released).
class StreamIoObject : public IoObject {
public:
    explicit StreamIoObject(IStream* stream);

    // -6 for a missing buffer or count or a zero length; Seek to offset, then Read or Write;
    // any result other than S_OK gives -19. The count is the stream's.
    int ReadAt(DWORD offset, void* buffer, DWORD length, DWORD* count) override;
    int WriteAt(DWORD offset, const void* buffer, DWORD length, DWORD* count) override;
    // Seeks to the end and back to the current position; -19 on any failure.
    int GetSize(DWORD* size) override;
    int SetSize(DWORD size) override;

private:
    IStream* stream_;
};

// Creates a folder with all its missing parents. True when the folder exists afterwards (an
// existing folder creates nothing); false for NULL, a path of 260 characters or more, or a path
// that cannot be created (an existing file of that name counts as a failure). The object
// scanner's library exports it; this copy serves every deliverable that links it.
extern "C" __attribute__((visibility("default"))) bool CreateIfNeeded(const WCHAR* folder);

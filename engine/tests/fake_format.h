// A container format for the object scanner's tests: a container is any object that begins
// with the format's magic, and its members are whatever the test says for its name.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zep/engine/io_object.h"
#include "zep/torvik/format_handler.h"

struct FakeMember {
    // For container \a.arc and name b.txt the member is called \a.arc\b.txt. If its bytes begin
    // with the magic it is a container in turn, and members is asked again with that longer name.
    std::u16string name;                 // appended to the container's name after a '\'
    // Only the pointer is kept, so the vector must outlive every walk that can reach this member.
    const std::vector<std::uint8_t>* bytes;
    bool nameTooLong = false;            // the member refuses to give its name
};

// One record shared by the factory and all its handlers: the test sets the behaviour before the
// scan and reads the traces after it. They hold it by reference, so it must outlive them.
struct FakeFormat {
    int type = HANDLER_TYPE_ARCHIVE;
    // At most 8 characters, the size of the buffer that Open compares in.
    std::string magic = "FARC";
    std::function<std::vector<FakeMember>(const std::u16string& container)> members;
    // Returned by Cure whatever the trial write gave, so a test can pair a writable target with a
    // failed cure.
    int cureResult = ZEP_RC_NO_CURE;

    // Counted from every thread that walks with this format.
    std::atomic<int> created{0};
    // Equals created once each handler has gone back to the factory.
    std::atomic<int> destroyed{0};
    std::atomic<int> opened{0};  // accepted objects
    std::atomic<int> deletedChildren{0};
    std::atomic<int> cures{0};
    // Overwritten by each Cure, as lastBound is by each Bind. Meant for comparing addresses: the
    // object belongs to the caller and may be gone by the time the test looks.
    IoObject* cureTarget = nullptr;
    IoObject* lastBound = nullptr;
    bool cureTargetWritable = false;
};

class CLongNamedMemory : public MemoryIoObject {
public:
    using MemoryIoObject::MemoryIoObject;
    // Fails without touching the buffer, so a caller that ignores the result is left with whatever
    // it held before.
    int GetName(WCHAR*, DWORD) override { return ZEP_RC_BUFFER_TOO_SMALL; }
};

class CFakeHandler : public FormatHandler {
public:
    // The type is copied here, so SetType changes this handler alone and not the shared format.
    explicit CFakeHandler(FakeFormat& format) : format_(format), type_(format.type) {}

    bool Open(IoObject* object) override {
        char head[8] = {};
        DWORD count = 0;
        // The count is checked before the bytes: an object of 3 bytes gives a short read against
        // the 4 of FARC and is refused.
        if (object->ReadAt(0, head, static_cast<DWORD>(format_.magic.size()), &count) != ZEP_RC_OK ||
            count != format_.magic.size() || std::memcmp(head, format_.magic.data(), count) != 0)
            return false;
        ++format_.opened;
        return true;
    }
    int Bind(IoObject* object, const WCHAR* tempFolder) override {
        if (tempFolder == nullptr || tempFolder[0] == 0) return ZEP_RC_BAD_ARGUMENT;
        object_ = object;
        format_.lastBound = object;
        WCHAR name[IO_NAME_CHARS] = {};
        object->GetName(name, IO_NAME_CHARS);
        container_ = name;
        // The list is fetched once per Bind, and an unset function means an empty container, since
        // calling it would throw. The position in the list is not reset, so a handler serves one
        // walk.
        members_ = format_.members ? format_.members(container_) : std::vector<FakeMember>{};
        return ZEP_RC_OK;
    }
    int Next(IoObject** child) override {
        if (next_ >= members_.size()) return ZEP_RC_NO_MORE_MEMBERS;
        const FakeMember& member = members_[next_++];
        // The memory object wants a writable pointer, hence the cast; a write to the child would
        // be aimed at the test's own vector.
        auto* bytes = const_cast<std::uint8_t*>(member.bytes->data());
        const auto size = static_cast<DWORD>(member.bytes->size());
        IoObject* object = member.nameTooLong ? new CLongNamedMemory(bytes, size) : new MemoryIoObject(bytes, size);
        object->SetName((container_ + u"\\" + member.name).c_str());
        *child = object;
        // The child now belongs to the caller; the handler keeps no pointer to it.
        return ZEP_RC_OK;
    }
    int DeleteLastChild() override {
        // Members live in memory, so there is no extracted file to remove and the call is only
        // counted.
        ++format_.deletedChildren;
        return ZEP_RC_OK;
    }
    int Cure(IoObject* object) override {
        ++format_.cures;
        format_.cureTarget = object;
        DWORD size = 0;
        DWORD written = 0;
        const char mark = 0;
        // A byte appended and cut off again: the target was opened for writing.
        format_.cureTargetWritable = object->GetSize(&size) == ZEP_RC_OK &&
                                     object->WriteAt(size, &mark, 1, &written) == ZEP_RC_OK && written == 1;
        // Cuts the trial byte off again, so the target keeps its length.
        if (format_.cureTargetWritable) object->SetSize(size);
        return format_.cureResult;
    }
    int GetType() override { return type_; }
    void SetType(int type) override { type_ = type; }

private:
    FakeFormat& format_;
    int type_;
    IoObject* object_ = nullptr;
    std::u16string container_;
    std::vector<FakeMember> members_;
    std::size_t next_ = 0;
};

class CFakeFactory : public HandlerFactory {
public:
    explicit CFakeFactory(FakeFormat& format) : format_(format) {}
    FormatHandler* Create() override {
        ++format_.created;
        return new CFakeHandler(format_);
    }
    void Destroy(FormatHandler* handler) override {
        ++format_.destroyed;
        delete handler;
    }

private:
    FakeFormat& format_;
};

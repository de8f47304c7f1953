// What the agent's session tests share: a filled ConnectionParams, a scripted event source
// registered in the process's token table, the digests computed with zlib, and reading the
// elements of a recorded request.
#pragma once

#include <openssl/evp.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "soap_elements.h"
#include "xml_parser.h"
#include "zep/agent/agent_api.h"
#include "zep/objbase.h"
#include "zep/sync.h"
#include "zep/text.h"

namespace zep::testing {

using namespace zep::agent;

// The agent's CRC (from 0, not inverted) through zlib's common one.
inline uint32_t ZlibDigest(const void* data, size_t length, uint32_t value = 0) {
    // zlib inverts the value on entry and again on exit. Inverting it here on both sides cancels
    // that, so a start of 0 really begins at 0, and a result can be passed back as value to
    // continue over the next block.
    return static_cast<uint32_t>(crc32(~value & 0xFFFFFFFFu, static_cast<const Bytef*>(data),
                                       static_cast<uInt>(length))) ^ 0xFFFFFFFFu;
}

inline std::string DigestText(uint32_t value) {
    // Lowest byte first, whatever the machine's byte order: 0x04030201 becomes 01 02 03 04 and
    // then "AQIDBA==". Four bytes encode to 8 characters and a NUL, which fit in out.
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    unsigned char out[16] = {};
    EVP_EncodeBlock(out, bytes, 4);
    return reinterpret_cast<char*>(out);
}

// N is deduced from the array, so the copy gets the field's own size as its limit; a plain pointer
// does not compile here.
template <size_t N>
void SetText(WCHAR (&field)[N], const std::u16string& text) {
    zep::WideCopy(field, N, text);
}

inline ConnectionParams MakeParams() {
    ConnectionParams p;
    // Whatever is not set below stays zero, eventSource and flags among them; a test with an event
    // source puts its Token() into eventSource afterwards.
    std::memset(&p, 0, sizeof p);
    // Neighbouring bytes differ (0, 7, 14 and so on, wrapping past 255), so a copy that is shifted
    // or cut short shows up in a comparison.
    for (size_t i = 0; i < sizeof p.reserved; ++i) p.reserved[i] = static_cast<BYTE>(i * 7);
    p.device.osType = 3;
    p.device.osVerMajor = -1;
    p.device.osVerMinor = 2;
    SetText(p.device.presumedGroup, u"Sales");
    SetText(p.device.systemName, u"Pocket-1");
    // The ampersand has to be escaped in the XML and must come back unchanged when the request is
    // parsed.
    SetText(p.device.osManufacturer, u"Maker & Co");
    SetText(p.device.osName, u"CE");
    SetText(p.device.osVer, u"5.2.1");
    p.device.memoryMb = 64;
    SetText(p.device.processorFamily, u"ARM");
    SetText(p.device.systemType, u"PocketPC");
    SetText(p.product.dn, u"ZEP Mobile");
    SetText(p.product.prodVersion, u"7.0.11");
    p.product.installTime = 1600000000;
    p.state = {1, 2, 1700000000, 0, 0, 0, 4711};
    AgentSettings& s = p.settings;
    // All bits set tells unsigned from signed output: 4294967295 against -1.
    s.dwScanRTSMode = 0xFFFFFFFFu;
    s.dwScanExe = 2;
    s.gap5[0] = 7;
    s.dwVirusFoundAction = 1;
    s.dwScanArchives = 1;
    s.ScanScheduler = {1, 2, 3};
    s.UpdateScheduler = {4, 5, 6};
    s.dwRBSyncPeriod = 30;
    s.dwSMSMMSUseContactList = 1;
    s.dwEnableAntispam = 1;
    p.policyMask = 0x11;
    // Alternates 0 and 1, so that a subscription written at a neighbour's place is noticed.
    for (size_t i = 0; i < kSubscriptionCount; ++i) p.subscriptions.types[i] = static_cast<BYTE>(i % 2);
    p.reservedWord = 0xABCD;
    return p;
}

struct FakeEvent {
    DWORD number;
    DWORD type;
    DWORD time;
    std::vector<std::u16string> params;
};

// Hands out its events in order; records what it was asked. Lives on the test's stack: its
// count only shows who still holds it.
class CFakeEventSource : public IAgentEventSource {
public:
    // The token is what a test passes in ConnectionParams; it stays registered until the
    // destructor, so the source must outlive the session that uses it.
    explicit CFakeEventSource(std::vector<FakeEvent> events) : events_(std::move(events)) {
        token_ = zep::RegisterObjectToken(zep::TokenKind::AgentEventSource, static_cast<IAgentEventSource*>(this));
    }
    ~CFakeEventSource() { zep::UnregisterObjectToken(zep::TokenKind::AgentEventSource, token_); }

    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    // Never deletes the object. The count starts at 1 for the test, so a session that has let go
    // of everything leaves it at 1.
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    bool First(AgentEventRecord* record) override {
        ++calls;
        // Rewinds, so a second First() hands out the same events again from the start.
        cursor_ = 0;
        return Hand(record);
    }
    bool Next(AgentEventRecord* record) override {
        ++calls;
        return Hand(record);
    }
    bool ReadParam(WCHAR* buffer) override {
        ++calls;
        // Reads from the event handed out last, one parameter per call, so a First() or Next()
        // that returned true must come before it.
        const auto& params = events_[current_].params;
        if (param_ >= params.size()) return false;
        zep::WideCopy(buffer, kEventParamChars, params[param_++]);
        return true;
    }
    bool HasEvents() override {
        ++calls;
        // Tells whether the source was given events at all; it stays true after they have been
        // handed out or committed.
        return !events_.empty();
    }
    void Reserved() override { ADD_FAILURE() << "the reserved slot was called"; }
    // Records how many events had been handed out.
    void Commit() override {
        ++calls;
        // The count runs from the last First(): after First() and two successful Next() calls it
        // is 3.
        commits.push_back(cursor_);
    }

    DWORD Token() const { return token_; }

    // Atomic because the session thread changes them while the test may read them. commits is a
    // plain vector, to be read once the session has reached its final status.
    std::atomic<long> refs{1};
    std::atomic<int> calls{0};
    std::vector<size_t> commits;

private:
    bool Hand(AgentEventRecord* record) {
        // At the end the record is left untouched, and so is the current event.
        if (cursor_ >= events_.size()) return false;
        const FakeEvent& e = events_[cursor_];
        std::memset(record, 0, sizeof *record);
        record->number = e.number;
        record->type = e.type;
        record->time = e.time;
        SetText(record->description, u"descr " + zep::Utf8ToWide(std::to_string(e.number)));
        // The angle brackets check that event text is escaped in the request.
        SetText(record->displayName, u"shown <" + zep::Utf8ToWide(std::to_string(e.number)) + u">");
        // current_ stays on this event for ReadParam while cursor_ moves to the next; the
        // parameters start again from the first.
        current_ = cursor_++;
        param_ = 0;
        return true;
    }

    std::vector<FakeEvent> events_;
    size_t cursor_ = 0;
    size_t current_ = 0;
    size_t param_ = 0;
    DWORD token_ = 0;
};

// Waits for a final status (13, -1 or -2); returns it, or 99 after 30 s.
inline int WaitFinal(AgentSession* session) {
    // 3000 polls with 10 ms between them make the 30 s.
    for (int i = 0; i < 3000; ++i) {
        int status = getConnectionStatus(session);
        if (status == 13 || status == -1 || status == -2) return status;
        Sleep(10);
    }
    return 99;
}

// A request body as a tree, and the element at a path of names below the document.
class CParsedBody {
public:
    explicit CParsedBody(const std::string& body) {
        XmlParser parser;
        ok_ = parseXmlDocument(parser, body, &document_);
    }
    bool Ok() const { return ok_; }
    // The nodes belong to document_, so they must not be used after this object is gone. An empty
    // path gives the document itself, and a missing name anywhere gives null.
    const XmlNode* At(std::initializer_list<std::string_view> path) const {
        const XmlNode* node = document_.get();
        for (auto name : path) {
            if (!node) return nullptr;
            node = findChildElement(node, name, XML_ELEMENT);
        }
        return node;
    }
    const XmlNode* Body(std::string_view request) const {
        return At({"SOAP-ENV:Envelope", "SOAP-ENV:Body", request});
    }

private:
    XmlRef document_;
    bool ok_ = false;
};

inline std::vector<const XmlNode*> ChildElements(const XmlNode* node) {
    std::vector<const XmlNode*> out;
    // A null node gives an empty list, and text between the elements, such as line breaks, is
    // skipped.
    for (const XmlNode* c = node ? node->FirstChild() : nullptr; c; c = c->Next())
        if (c->Type() == XML_ELEMENT) out.push_back(c);
    return out;
}

inline std::string TextAt(const XmlNode* node, std::initializer_list<std::string_view> path) {
    for (auto name : path) {
        // The marker tells an absent element from one that is there but has empty text.
        if (!node) return "<missing>";
        node = findChildElement(node, name, XML_ELEMENT);
    }
    return node ? elementText(node) : "<missing>";
}

}  // namespace zep::testing

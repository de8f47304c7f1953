/*
 * Turns command words into calls on the device's phone data: messages, contacts, the SIM, Pocket
 * Outlook items and connection entries. The commands check their words and the device, convert
 * UTF-8 arguments to UTF-16 and report a failed HRESULT in hex. Sending an SMS takes two stages:
 * the message is queued, then its ticket is polled until the inbox has an outcome.
 * RegisterPhoneServers is no command; CreateDevice calls it while laying out a device.
 */
#include "phone_commands.h"

#include <cstdio>
#include <string>

#include "zep/module.h"
#include "zep/objbase.h"
#include "zep/phone.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep/winerror.h"

namespace zep::devicetool {
namespace {

// The inbox may wait for several rule clients, each up to its time limit.
constexpr DWORD kOutcomeWaitMs = 15 * 60 * 1000;
// The waiting limit is counted in these steps, which makes at most 45000 polls.
constexpr DWORD kPollMs = 20;

// The cast keeps a failure's top bit as a plain digit: E_FAIL prints as 0x80004005.
std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// Printed in UTC, hence the Z, with no shift to the device's local time. A time that cannot be
// converted gives "?", so one bad record does not stop a listing.
std::string TimeText(std::int64_t fileTime) {
    FILETIME ft = U64ToFileTime(static_cast<ULONGLONG>(fileTime));
    SYSTEMTIME st{};
    if (!FileTimeToSystemTime(&ft, &st)) return "?";
    char text[64];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02uZ", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    return text;
}

// Pairs the word a user types with the folder number the store is given.
struct PimFolderName {
    const char* name;
    DWORD folder;
};
// In the order a wipe removes them.
constexpr PimFolderName kPimFolders[] = {
    {"calendar", 9}, {"tasks", 13}, {"contacts", 10}, {"infrared", 102}, {"cities", 101},
};

// Read in both directions: NetCommand goes from the word to the kind, PimCommand from the kind
// back to the word.
struct NetKindName {
    const char* name;
    phone::NetEntryKind kind;
};
constexpr NetKindName kNetKinds[] = {
    {"proxy", phone::NetEntryKind::Proxy}, {"vpn", phone::NetEntryKind::Vpn}, {"wifi", phone::NetEntryKind::WiFi}};

}  // namespace

int SmsCommand(const Invocation& call) {
    const auto& a = call.args;
    // The exact count means that a text with spaces must arrive as one quoted word.
    if (a.size() != 2 && !(a.size() == 4 && a[2] == "--name")) return Fail("usage: sms FROM TEXT [--name CONTACT]");
    if (!DeviceExists(call.deviceFolder)) return Fail("no device in " + call.deviceFolder + " (create it first)");
    std::u16string name = a.size() == 4 ? Utf8ToWide(a[3]) : std::u16string();
    DWORD ticket = 0;
    // A null name means that none was given, which stays distinct from an empty name passed with
    // --name.
    HRESULT hr = phone::QueueIncomingSms(Utf8ToWide(a[0]), a.size() == 4 ? &name : nullptr, Utf8ToWide(a[1]), &ticket);
    if (FAILED(hr)) return Fail("the SMS cannot be queued: " + Hex(hr));
    // Counts only the sleeps, not the time the calls take, so the real wait can be somewhat longer
    // than the limit.
    for (DWORD waited = 0; waited < kOutcomeWaitMs; waited += kPollMs) {
        std::u16string outcome;
        // Asked before the test whether the inbox runs, so an outcome already stored is reported
        // even if the inbox has stopped since.
        if (phone::IncomingSmsOutcome(ticket, &outcome) == S_OK) return Done("SMS from " + a[0] + ": " + WideToUtf8(outcome));
        if (!phone::SmsInboxRunning())
            return Done("SMS from " + a[0] + ": queued (the SMS inbox is not running; boot the device)");
        Sleep(kPollMs);
    }
    return Fail("the SMS inbox did not deal with the SMS in time");
}

int InboxCommand(const Invocation& call) {
    if (!call.args.empty()) return Fail("usage: inbox");
    if (!DeviceExists(call.deviceFolder)) return Fail("no device in " + call.deviceFolder + " (create it first)");
    std::vector<phone::StoredMessage> messages;
    if (HRESULT hr = phone::ListSms(phone::SmsFolder::Inbox, &messages); FAILED(hr))
        return Fail("the SMS store cannot be read: " + Hex(hr));
    // One message per line, its fields separated by tabs. An empty inbox prints nothing and still
    // succeeds.
    for (const auto& m : messages)
        std::printf("%u\t%s\t%s\t%s\n", m.id, TimeText(m.time).c_str(), WideToUtf8(m.sender).c_str(),
                    WideToUtf8(m.text).c_str());
    return 0;
}

int ContactsCommand(const Invocation& call) {
    const auto& a = call.args;
    if (a.size() != 3 || a[0] != "add") return Fail("usage: contacts add NAME NUMBER");
    if (!DeviceExists(call.deviceFolder)) return Fail("no device in " + call.deviceFolder + " (create it first)");
    if (HRESULT hr = phone::AddContact(Utf8ToWide(a[1]), Utf8ToWide(a[2])); FAILED(hr))
        return Fail("the contact cannot be added: " + Hex(hr));
    return Done("contact " + a[1] + " <" + a[2] + ">");
}

int OutboxCommand(const Invocation& call) {
    if (!call.args.empty()) return Fail("usage: outbox");
    if (!DeviceExists(call.deviceFolder)) return Fail("no device in " + call.deviceFolder + " (create it first)");
    std::vector<phone::SentSms> sent;
    if (HRESULT hr = phone::ListSentSms(&sent); FAILED(hr)) return Fail("the outbox cannot be read: " + Hex(hr));
    for (const auto& s : sent)
        std::printf("%u\t%s\t%s\t%s\n", s.id, TimeText(s.time).c_str(), WideToUtf8(s.number).c_str(),
                    WideToUtf8(s.text).c_str());
    return 0;
}

int SmsFailCommand(const Invocation& call) {
    const auto& a = call.args;
    if (a.size() != 1 || (a[0] != "on" && a[0] != "off")) return Fail("usage: sms-fail on|off");
    if (!DeviceExists(call.deviceFolder)) return Fail("no device in " + call.deviceFolder + " (create it first)");
    // The word is known to be "on" or "off" by now, so anything but "on" means off.
    if (HRESULT hr = phone::SetSmsSendsFail(a[0] == "on"); FAILED(hr)) return Fail("cannot be set: " + Hex(hr));
    return Done(a[0] == "on" ? "SMS sends fail" : "SMS sends succeed");
}

int SimCommand(const Invocation& call) {
    const auto& a = call.args;
    if (!DeviceExists(call.deviceFolder)) return Fail("no device in " + call.deviceFolder + " (create it first)");
    HRESULT hr = S_OK;
    // Each branch both recognises a form and carries it out. Without arguments none applies, hr
    // stays S_OK and the command goes on to show the SIM. An "insert" with an empty identity
    // matches no branch and ends in the usage message.
    if (a.size() == 2 && a[0] == "insert" && !a[1].empty()) hr = phone::SetSim(phone::SimState::Ready, Utf8ToWide(a[1]));
    else if (a.size() == 1 && a[0] == "remove") hr = phone::SetSim(phone::SimState::Absent, u"");
    else if (a.size() == 1 && a[0] == "not-ready") hr = phone::SetSim(phone::SimState::NotReady, u"");
    else if (!a.empty()) return Fail("usage: sim [insert IDENTITY | remove | not-ready]");
    if (FAILED(hr)) return Fail("the SIM cannot be changed: " + Hex(hr));
    std::u16string identity;
    // The state is read back after a change, so the line shows what the device now holds and not
    // what was asked for.
    switch (phone::GetSim(&identity)) {
        case phone::SimState::Ready:
            return Done("SIM " + WideToUtf8(identity));
        case phone::SimState::NotReady:
            return Done("SIM not yet readable");
        case phone::SimState::Absent:
            break;
    }
    return Done("no SIM");
}

int PimCommand(const Invocation& call) {
    const auto& a = call.args;
    if (!DeviceExists(call.deviceFolder)) return Fail("no device in " + call.deviceFolder + " (create it first)");
    if (a.size() == 3 && a[0] == "add") {
        for (const auto& f : kPimFolders) {
            // The folder may be given by word or by number: "tasks" and "13" both find the same
            // entry.
            if (a[1] != f.name && a[1] != std::to_string(f.folder)) continue;
            if (HRESULT hr = phone::AddPimItem(f.folder, Utf8ToWide(a[2])); FAILED(hr))
                return Fail("the item cannot be added: " + Hex(hr));
            return Done(std::string(f.name) + ": " + a[2]);
        }
        return Fail("no Pocket Outlook folder '" + a[1] + "' (calendar, tasks, contacts, infrared, cities)");
    }
    if (!a.empty()) return Fail("usage: pim [add FOLDER TEXT]");
    // The first folder that cannot be read ends the listing with an error; lines printed before it
    // remain.
    for (const auto& f : kPimFolders) {
        std::vector<std::u16string> items;
        if (HRESULT hr = phone::ListPimItems(f.folder, &items); FAILED(hr)) return Fail("cannot be read: " + Hex(hr));
        for (const auto& item : items) std::printf("%s\t%s\n", f.name, WideToUtf8(item).c_str());
    }
    std::vector<phone::NetEntry> entries;
    if (HRESULT hr = phone::ListNetEntries(&entries); FAILED(hr)) return Fail("cannot be read: " + Hex(hr));
    // An entry whose kind is not in kNetKinds prints no line, so a new kind needs a row there to
    // show up.
    for (const auto& e : entries)
        for (const auto& k : kNetKinds)
            if (k.kind == e.kind) std::printf("net %s\t%s\n", k.name, WideToUtf8(e.name).c_str());
    return 0;
}

int NetCommand(const Invocation& call) {
    const auto& a = call.args;
    if (a.size() != 3 || a[0] != "add") return Fail("usage: net add proxy|vpn|wifi NAME");
    if (!DeviceExists(call.deviceFolder)) return Fail("no device in " + call.deviceFolder + " (create it first)");
    // The word is looked up before anything is stored, so an unknown kind changes nothing.
    for (const auto& k : kNetKinds) {
        if (a[1] != k.name) continue;
        if (HRESULT hr = phone::AddNetEntry(k.kind, Utf8ToWide(a[2])); FAILED(hr))
            return Fail("the entry cannot be added: " + Hex(hr));
        return Done("net " + a[1] + ": " + a[2]);
    }
    return Fail("no kind of connection entry '" + a[1] + "' (proxy, vpn, wifi)");
}

bool RegisterPhoneServers() {
    HMODULE module = LoadLibraryW(u"pimstore.dll");
    if (module == nullptr) return false;
    using Register = HRESULT (*)();
    auto reg = reinterpret_cast<Register>(GetProcAddress(module, "DllRegisterServer"));
    // The null test comes first, for a library without this export. Only S_OK counts: another
    // success code such as S_FALSE is taken as not registered.
    const bool registered = reg != nullptr && reg() == S_OK;
    // Unloaded only after the call has returned, since reg points into the library; the result is
    // kept in a local for that reason.
    FreeLibrary(module);
    return registered;
}

}  // namespace zep::devicetool

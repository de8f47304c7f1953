// One session from login to logout: SessionBegin, a Heartbeat with the digests of what the
// agent holds, the commands the server hands out one at a time, the event upload, SessionEnd.
#include <cstring>
#include <exception>

#include "agent_session.h"
#include "digest.h"
#include "event_upload.h"
#include "settings_keys.h"
#include "soap_elements.h"
#include "wide_field.h"
#include "zep/text.h"

namespace zep::agent {
namespace {

constexpr int32_t kProtocolVersion = 65536;

// Hashes the object's bytes as they lie in memory, so Block has to be a flat type without pointers
// or owning members. Passing an earlier digest as value continues it over a further block.
template <class Block>
uint32_t Digest(const Block& block, uint32_t value = 0) {
    return crc32Update(sizeof block, &block, value);
}

// Carries one session through its messages. It keeps the session id and the digests taken at the
// start, and works directly on the AgentSession it refers to, which must outlive it.
class CSessionRun {
public:
    explicit CSessionRun(AgentSession& s) : s_(s) {}

    // True for a normal end (CMD_NONE met with the run flag set).
    bool Run() {
        s_.status = AGENT_SESSION_BEGIN;
        SessionBeginResponse begin;
        // Three ways to fail: the exchange itself, an error code reported by the server, or an
        // answer without a session id, which the later messages need.
        if (sendSessionBegin(zep::WideToUtf8(s_.deviceId), zep::WideToUtf8(s_.password), kProtocolVersion,
                             &begin) != 0 ||
            begin.oError.code != 0 || begin.szSessionId.empty())
            return false;
        sessionId_ = begin.szSessionId;

        settingsDigest_ = Digest(s_.settings);
        // The inner call runs first, so the digest covers reserved and then product; swapping them
        // would give another value for the same data.
        infoDigest_ = Digest(s_.product, Digest(s_.reserved));
        stateDigest_ = Digest(s_.state);
        // The order is fixed by the element names in sendHeartbeat: settings, policy,
        // subscriptions, info, state.
        const std::string digests[5] = {encodeDigest(settingsDigest_), encodeDigest(s_.policyMask),
                                        encodeDigest(Digest(s_.subscriptions)), encodeDigest(infoDigest_),
                                        encodeDigest(stateDigest_)};
        s_.status = AGENT_HEARTBEAT;
        CommandResponse heartbeat;
        if (sendHeartbeat(sessionId_, digests, &heartbeat) != 0) return false;
        AgentCommand command = std::move(heartbeat.command);

        for (;;) {
            // Tested once before each command, so a stop takes effect between two commands. It
            // also comes before the CMD_NONE test, so a stopped session does not count as a normal
            // end.
            if (!s_.run) return false;
            if (command.code == CMD_NONE) {
                // Events go up after the last command, so a subscription block replaced earlier in
                // this session already applies to them.
                if (s_.eventSource)
                    uploadEvents(s_.eventSource.get(), sessionId_, s_.subscriptions,
                                 fieldText(s_.device.systemName));
                s_.run = false;
                return true;
            }
            CmdDataRef answer = Carry(command);
            // A code outside the protocol is neither carried out nor answered: the session
            // cannot go on without the server's next command.
            if (!answer) return false;
            CommandResponse next;
            // One exchange does two things: it delivers the answer to this command and brings the
            // next one, so no separate request for work is needed.
            if (sendPutResult(sessionId_, command.code, answer.get(), &next) != 0) {
                s_.run = false;
                return false;
            }
            command = std::move(next.command);
        }
    }

    // Meant for a session that Run has ended normally. The result of the exchange is dropped, so a
    // failed logout does not change the final status.
    void End() {
        s_.status = AGENT_ENDING;
        ErrorResponse ignored;
        sendSessionEnd(sessionId_, &ignored);
    }

private:
    // Hands the reference over from the concrete type to the common one; detach gives up the old
    // pointer's hold, so the object keeps a single owner.
    template <class T>
    static CmdDataRef Give(zep::libnet::RefPtr<T> data) {
        return CmdDataRef::Adopt(data.detach());
    }

    static CmdDataRef HashAnswer(uint32_t digest) {
        auto answer = CmdHash::Create();
        answer->hash = encodeDigest(digest);
        return Give(std::move(answer));
    }

    // Carries out one command and returns the data to send back. A null result stands for an
    // unknown code and makes Run stop.
    CmdDataRef Carry(const AgentCommand& command) {
        switch (command.code) {
            case CMD_GET_SETTINGS: {
                s_.status = AGENT_GET_SETTINGS;
                auto answer = CmdParAndHash::Create();
                answer->hash = encodeDigest(settingsDigest_);
                answer->parameters = settingsToParams(s_.settings);
                return Give(std::move(answer));
            }
            case CMD_SET_SETTINGS:
            case CMD_SET_POLICY: {
                s_.status = command.code == CMD_SET_SETTINGS ? AGENT_SET_SETTINGS : AGENT_SET_POLICY;
                // The cast relies on readCommand, which creates a CmdPar for exactly these two
                // codes. Without data nothing is applied and the mask is 0.
                auto* data = static_cast<CmdPar*>(command.data.get());
                DWORD mask = data ? applySettingsParams(*data->parameters, s_.settings) : 0;
                if (command.code == CMD_SET_POLICY) {
                    s_.policyMask = mask;
                    return HashAnswer(Digest(mask));
                }
                // The block has just changed, so the kept digest is taken anew; a later
                // CMD_GET_SETTINGS in this session sends it along.
                settingsDigest_ = Digest(s_.settings);
                return HashAnswer(settingsDigest_);
            }
            case CMD_SET_SUBSCRIPTIONS: {
                s_.status = AGENT_SET_SUBSCRIPTIONS;
                // The command replaces the whole set: types it does not name are switched off, and
                // a command without data leaves none subscribed.
                std::memset(&s_.subscriptions, 0, sizeof s_.subscriptions);
                if (auto* data = static_cast<CmdSubscriptions*>(command.data.get())) {
                    for (DWORD type = 0; type < kNamedEventTypes; ++type) {
                        std::string_view name = agentEventType(type).name;
                        // Types without a name have to be passed over, because an empty item in a
                        // list would otherwise compare equal to them.
                        if (name.empty()) continue;
                        // The four severity lists are merged into one flag per type, so a name in
                        // several lists has the same effect as a name in one.
                        for (const auto* list : {&data->typesCritical, &data->typesError, &data->typesWarning,
                                                 &data->typesInfo})
                            for (const std::string& item : *list)
                                if (item == name) s_.subscriptions.types[type] = 1;
                    }
                }
                return HashAnswer(Digest(s_.subscriptions));
            }
            case CMD_GET_APP_INFO: {
                s_.status = AGENT_GET_APP_INFO;
                auto answer = CmdAppInfo::Create();
                answer->hash = encodeDigest(infoDigest_);
                ProdInfo& p = answer->prodInfo;
                p.productName = "ZTMOBILE";
                p.productVersion = "1.0.0.0";
                // A time of 0 becomes an empty text here, as with the dates in the application
                // state.
                p.installTime = formatDateTime(s_.product.installTime);
                p.dn = fieldText(s_.product.dn);
                p.prodVersion = fieldText(s_.product.prodVersion);
                DevInfo& d = answer->devInfo;
                const DeviceInfoBlock& b = s_.device;
                d.presumedName = fieldText(b.systemName);
                d.presumedGroup = fieldText(b.presumedGroup);
                d.osType = static_cast<int32_t>(b.osType);
                d.osVerMajor = b.osVerMajor;
                d.osVerMinor = b.osVerMinor;
                d.osManufacturer = fieldText(b.osManufacturer);
                d.osName = fieldText(b.osName);
                d.osVer = fieldText(b.osVer);
                d.memory = static_cast<int32_t>(b.memoryMb * 1048576u);
                d.processorFamily = fieldText(b.processorFamily);
                d.systemName = d.presumedName;
                d.systemType = fieldText(b.systemType);
                return Give(std::move(answer));
            }
            case CMD_GET_APP_STATE: {
                s_.status = AGENT_GET_APP_STATE;
                auto answer = CmdAppState::Create();
                const AppStateBlock& b = s_.state;
                answer->hash = encodeDigest(stateDigest_);
                answer->stateApp = b.stateApp;
                answer->stateRTP = b.stateRTP;
                answer->lastFullScan = formatDateTime(b.lastFullScan);
                answer->lastUpdateTime = formatDateTime(b.lastUpdateTime);
                answer->basesDate = formatDateTime(b.basesDate);
                answer->basesInstallDate = formatDateTime(b.basesInstallDate);
                answer->basesRecords = static_cast<int32_t>(b.basesRecords);
                return Give(std::move(answer));
            }
            default: return {};
        }
    }

    AgentSession& s_;
    std::string sessionId_;
    uint32_t settingsDigest_ = 0;
    uint32_t infoDigest_ = 0;
    uint32_t stateDigest_ = 0;
};

}  // namespace

DWORD sessionThread(LPVOID parameter) {
    // The thread owns one reference to the session, which it gives back at its very end.
    auto* session = static_cast<AgentSession*>(parameter);
    // Stands when Run returns false without an exception, which covers failed exchanges, unknown
    // commands and a stop.
    int final = AGENT_FAILED;
    try {
        // The run flag was set by startConnection: setting it here would undo a
        // stopConnection that came before the thread got going.
        session->status = AGENT_RUNNING;
        // The send functions post through this global transport, so it has to be installed before
        // Run. The installation takes its own reference to the session.
        setSoapTransport(session);
        CSessionRun run(*session);
        if (run.Run()) {
            run.End();
            final = AGENT_FINISHED;
        }
    } catch (const std::exception&) {
        // No exception may leave the thread function; it is turned into a status that the host can
        // read.
        final = AGENT_EXCEPTION;
    } catch (...) {
        final = AGENT_EXCEPTION;
    }
    // Everything the thread holds goes before the status turns final: a host that sees it may
    // start the next session, which installs its own transport.
    releaseSoapTransport();
    session->eventSource.reset();
    session->connection.reset();
    session->status = final;
    // This may destroy the session, so it comes after the last write to it.
    session->Release();
    return 0;
}

}  // namespace zep::agent

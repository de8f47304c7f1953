// The SOAP 1.1 messages of the administration protocol: the fixed envelope, the five requests
// and the reading of their answers, all through the one transport installed for the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmd_data.h"
#include "xml_node.h"
#include "zep/wintypes.h"

namespace zep::agent {

struct ISoapTransport {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // 0 when a whole answer came back, else a nonzero failure code (response then empty).
    virtual int Post(const std::string& envelope, std::string& response) = 0;

protected:
    ~ISoapTransport() = default;
};

// Installs the process-wide transport (taking a reference, dropping the one replaced) and
// restarts the MessageId counter at 1.
void setSoapTransport(ISoapTransport* transport);
// Drops the installed transport, if any; returns 1.
int releaseSoapTransport();

// The placeholder namespaces of the envelope, fixed for all envelopes.
inline constexpr const char* kParamNamespace = "http://www.example.com/param";
inline constexpr const char* kTrelnixNamespace = "http://www.example.com/trelnix.xsd";

// The envelope around body; uses and advances the MessageId counter.
std::string wrapEnvelope(const std::string& body);

struct AgentLocData {
    int32_t format_id = 0;
    std::string format;
    std::string locmodule;
    std::vector<std::string> args;
};

struct AgentError {
    int32_t code = 0;
    std::string module;
    std::string file;
    int32_t line = 0;
    std::string message;
    AgentLocData locdata;
};

enum AgentCommandCode : int32_t {
    CMD_NONE = 0,
    CMD_GET_SETTINGS = 1,
    CMD_SET_SETTINGS = 2,
    CMD_SET_POLICY = 3,
    CMD_SET_SUBSCRIPTIONS = 4,
    CMD_GET_APP_INFO = 5,
    CMD_GET_APP_STATE = 6,
};

struct AgentCommand {
    int32_t code = CMD_NONE;
    CmdDataRef data;
};

struct SessionBeginResponse {
    std::string szSessionId;
    int32_t nProtocolVersion = 0;
    AgentError oError;
};

struct CommandResponse {
    AgentCommand command;
    AgentError oError;
};

struct ErrorResponse {
    AgentError oError;
};

// Each returns 0, the transport's nonzero result, or -1 for an unusable answer.
int sendSessionBegin(const std::string& deviceId, const std::string& password, int32_t version,
                     SessionBeginResponse* out);
int sendHeartbeat(const std::string& sessionId, const std::string digests[5], CommandResponse* out);
int sendPutResult(const std::string& sessionId, int32_t code, const ICmdData* data, CommandResponse* out);
// batch: the element oEventsInfoArray.
int sendPutEvents(const std::string& sessionId, const XmlNode* batch, ErrorResponse* out);
int sendSessionEnd(const std::string& sessionId, ErrorResponse* out);

// The answer element named answer inside Envelope/Body of text; NULL when the text does not
// parse or lacks any of them. document keeps the tree alive.
XmlNode* parseSoapResponse(const std::string& text, std::string_view answer, XmlRef* document);
void readCommand(const XmlNode* element, AgentCommand& command);
void readError(const XmlNode* element, AgentError& error);
// The readers of the answers: 0, or -1 for an unusable answer. command names the element that
// holds the next command (oCommand or oNextCommand).
int readSessionBeginResponse(const std::string& text, SessionBeginResponse* out);
int readCommandResponse(const std::string& text, std::string_view answer, std::string_view command,
                        CommandResponse* out);
int readErrorResponse(const std::string& text, std::string_view answer, ErrorResponse* out);

}  // namespace zep::agent

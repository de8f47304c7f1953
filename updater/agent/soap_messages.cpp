/*
 * Builds the request messages, posts them through one process-wide transport and reads the answers
 * into plain structures. A send function composes its body, PostBody wraps it in an envelope and
 * posts it, and a read function finds the expected answer element and passes its children to the
 * field readers. A transport has to be installed first, otherwise the send functions return -1.
 * The transport pointer and the message counter are shared state under one lock.
 */
#include "soap_messages.h"

#include <mutex>

#include "soap_elements.h"
#include "xml_parser.h"
#include "xml_writer.h"

namespace zep::agent {
namespace {

// Guards gTransport and gMessageId. It is held for pointer and counter work and not during a post,
// so a slow exchange does not block other callers.
std::mutex gTransportLock;
ISoapTransport* gTransport = nullptr;
int gMessageId = 1;

// Holds the transport for the length of one post. The reference is taken under the lock; otherwise
// another thread could release the object between the read of the pointer and AddRef.
struct CTransportRef {
    CTransportRef() {
        std::lock_guard lock(gTransportLock);
        transport = gTransport;
        if (transport) transport->AddRef();
    }
    ~CTransportRef() {
        if (transport) transport->Release();
    }
    ISoapTransport* transport;
};

// The text is escaped but the name goes out as it is, so names must be plain element names.
void appendTextElement(std::string& out, std::string_view name, std::string_view text) {
    out += '<';
    out += name;
    out += '>';
    appendEscaped(out, text, false);
    out += "</";
    out += name;
    out += '>';
}

// Calls read(child) for every child element of the answer element; -1 when text has none.
template <class Read>
int ReadAnswer(const std::string& text, std::string_view answer, Read read) {
    // Owns the tree into which element points, so it has to live until the loop is done.
    XmlRef document;
    XmlNode* element = parseSoapResponse(text, answer, &document);
    if (!element) return -1;
    for (const XmlNode* child = element->FirstChild(); child; child = child->Next())
        if (child->Type() == XML_ELEMENT) read(child);
    return 0;
}

// Posts the wrapped body through the installed transport.
int PostBody(const std::string& body, std::string& response) {
    CTransportRef ref;
    // Leaves before wrapEnvelope runs, so a post without a transport uses up no message id.
    if (!ref.transport) return -1;
    return ref.transport->Post(wrapEnvelope(body), response);
}

}  // namespace

void setSoapTransport(ISoapTransport* transport) {
    // The new reference is taken before the old one is dropped, so installing the same transport
    // again cannot bring its count to zero in between.
    if (transport) transport->AddRef();
    ISoapTransport* old;
    {
        std::lock_guard lock(gTransportLock);
        old = gTransport;
        gTransport = transport;
        // Numbering starts again at 1 with each installation, in the same locked step as the
        // change of transport.
        gMessageId = 1;
    }
    // Released outside the lock, because the last Release may run a destructor; if that came back
    // into these functions, it would wait for a lock its own thread holds.
    if (old) old->Release();
}

// Can be called again without effect, since the second call finds a null pointer. The result is 1
// in either case.
int releaseSoapTransport() {
    ISoapTransport* old;
    {
        std::lock_guard lock(gTransportLock);
        old = gTransport;
        gTransport = nullptr;
    }
    if (old) old->Release();
    return 1;
}

// Uses up one message id per call. The body is inserted unchanged, so whoever builds it has to
// escape the texts in it.
std::string wrapEnvelope(const std::string& body) {
    int id;
    {
        std::lock_guard lock(gTransportLock);
        id = gMessageId++;
    }
    std::string out =
        "<SOAP-ENV:Envelope"
        " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
        " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
        " xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\""
        " xmlns:xsd=\"http://www.w3.org/1999/XMLSchema\""
        " xmlns:ns=\"urn:person\"";
    out += " xmlns:param=\"";
    out += kParamNamespace;
    out += "\" xmlns:trelnix=\"";
    out += kTrelnixNamespace;
    out += "\">";
    out += "<SOAP-ENV:Header><messDesc><RequestFlag xsi:type=\"xsd:int\">1</RequestFlag><MessageId xsi:type=\"xsd:int\">";
    out += std::to_string(id);
    out += "</MessageId></messDesc></SOAP-ENV:Header>";
    out += "<SOAP-ENV:Body>";
    out += body;
    out += "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return out;
}

// Returns the answer element, or null when the text does not parse or the envelope, body or answer
// is missing. The element belongs to the tree in document, which the caller must keep as long as
// it uses the pointer.
XmlNode* parseSoapResponse(const std::string& text, std::string_view answer, XmlRef* document) {
    XmlParser parser;
    if (!parseXmlDocument(parser, text, document)) return nullptr;
    XmlNode* envelope = findChildElement(document->get(), "SOAP-ENV:Envelope", XML_ELEMENT);
    if (!envelope) return nullptr;
    XmlNode* body = nullptr;
    for (XmlNode* n = envelope->FirstChild(); n && !body; n = n->Next())
        if (n->Name() == "SOAP-ENV:Body") body = n;
    if (!body) return nullptr;
    return findChildElement(body, answer, XML_ELEMENT);
}

void readError(const XmlNode* element, AgentError& error) {
    for (const XmlNode* c = element->FirstChild(); c; c = c->Next()) {
        if (c->Type() != XML_ELEMENT) continue;
        // The readers are tried in turn and the first that takes the child ends the chain. Only a
        // locdata element gets past the condition; an empty code is refused by its reader and then
        // stopped by the name test.
        if (readIntElement(c, "code", &error.code) || readTextElement(c, "module", &error.module) ||
            readTextElement(c, "file", &error.file) || readIntElement(c, "line", &error.line) ||
            readTextElement(c, "message", &error.message) || c->Name() != "locdata")
            continue;
        AgentLocData& loc = error.locdata;
        for (const XmlNode* l = c->FirstChild(); l; l = l->Next()) {
            if (l->Type() != XML_ELEMENT) continue;
            if (readIntElement(l, "format_id", &loc.format_id) || readTextElement(l, "format", &loc.format) ||
                readTextElement(l, "locmodule", &loc.locmodule) || l->Name() != "args")
                continue;
            // Appends to args, so several args elements add up.
            readItemList(l, loc.args);
        }
    }
}

// The code decides which payload object is created, so it has to come before the data; children
// met while there is no payload object are skipped.
void readCommand(const XmlNode* element, AgentCommand& command) {
    for (const XmlNode* c = element->FirstChild(); c; c = c->Next()) {
        if (c->Type() != XML_ELEMENT) continue;
        if (c->Name() == "code") {
            // An empty code changes neither the code nor the payload.
            if (!readIntElement(c, "code", &command.code)) continue;
            if (command.code == CMD_SET_SETTINGS || command.code == CMD_SET_POLICY)
                command.data = CmdDataRef::Adopt(CmdPar::Create().detach());
            else if (command.code == CMD_SET_SUBSCRIPTIONS)
                command.data = CmdDataRef::Adopt(CmdSubscriptions::Create().detach());
            else
                command.data.reset();
        } else if (command.data) {
            // The payload object compares the child with the name it is given, and the command
            // itself needs no knowledge of the content.
            command.data->Read(c, "data");
        }
    }
}

int readSessionBeginResponse(const std::string& text, SessionBeginResponse* out) {
    return ReadAnswer(text, "trelnix:SessionBeginResponse", [&](const XmlNode* c) {
        if (readTextElement(c, "szSessionId", &out->szSessionId) ||
            readIntElement(c, "nProtocolVersion", &out->nProtocolVersion) || c->Name() != "oError")
            return;
        readError(c, out->oError);
    });
}

// Serves two messages that differ in the names of the answer and of the command inside it. The
// command and the error are read independently, in whatever order they come.
int readCommandResponse(const std::string& text, std::string_view answer, std::string_view command,
                        CommandResponse* out) {
    return ReadAnswer(text, answer, [&](const XmlNode* c) {
        if (c->Name() == command)
            readCommand(c, out->command);
        else if (c->Name() == "oError")
            readError(c, out->oError);
    });
}

int readErrorResponse(const std::string& text, std::string_view answer, ErrorResponse* out) {
    return ReadAnswer(text, answer, [&](const XmlNode* c) {
        if (c->Name() == "oError") readError(c, out->oError);
    });
}

// Returns the transport's own result when it is not 0, otherwise 0, or -1 when the expected answer
// is not found. An error reported by the server still gives 0, so the caller has to look at oError
// as well.
int sendSessionBegin(const std::string& deviceId, const std::string& password, int32_t version,
                     SessionBeginResponse* out) {
    std::string body = "<trelnix:SessionBegin>";
    appendTextElement(body, "szDeviceId", deviceId);
    appendTextElement(body, "szPassword", password);
    appendTextElement(body, "nProtocolVersion", std::to_string(version));
    body += "</trelnix:SessionBegin>";
    std::string response;
    int result = PostBody(body, response);
    return result != 0 ? result : readSessionBeginResponse(response, out);
}

int sendHeartbeat(const std::string& sessionId, const std::string digests[5], CommandResponse* out) {
    // Paired with digests by position, so the order must stay that of the array built in the
    // session run.
    static constexpr const char* kNames[5] = {"hash-stgs", "hash-pol", "hash-sbsc", "hash-info", "hash-state"};
    std::string body = "<trelnix:Heartbeat>";
    appendTextElement(body, "szSessionId", sessionId);
    body += "<oMaySynchronize>";
    for (int i = 0; i < 5; ++i) {
        body += '<';
        body += kNames[i];
        body += " xsi:type=\"xsd:base64Binary\">";
        appendEscaped(body, digests[i], false);
        body += "</";
        body += kNames[i];
        body += '>';
    }
    body += "</oMaySynchronize></trelnix:Heartbeat>";
    std::string response;
    int result = PostBody(body, response);
    return result != 0 ? result : readCommandResponse(response, "trelnix:HeartbeatResponse", "oCommand", out);
}

int sendPutResult(const std::string& sessionId, int32_t code, const ICmdData* data, CommandResponse* out) {
    std::string body = "<trelnix:PutResult>";
    appendTextElement(body, "szSessionId", sessionId);
    // Built as a tree, unlike the other bodies, because the payload writes itself into an XML
    // node; the finished tree is then appended to the text.
    XmlRef element = createElement();
    element->SetName("result");
    // Written before the data, the same order that readCommand needs on the way in.
    writeIntElement(element.get(), "code", code);
    if (data) data->Write(element.get(), "data");
    writeXmlElement(element.get(), body);
    body += "</trelnix:PutResult>";
    std::string response;
    int result = PostBody(body, response);
    return result != 0 ? result : readCommandResponse(response, "trelnix:PutResultResponse", "oNextCommand", out);
}

// The batch is a finished element that is written out as it stands behind the session id; it is
// only read here.
int sendPutEvents(const std::string& sessionId, const XmlNode* batch, ErrorResponse* out) {
    std::string body = "<trelnix:PutEvents>";
    appendTextElement(body, "szSessionId", sessionId);
    writeXmlElement(batch, body);
    body += "</trelnix:PutEvents>";
    std::string response;
    int result = PostBody(body, response);
    return result != 0 ? result : readErrorResponse(response, "trelnix:PutResultResponse", out);
}

// The answer carries no more than an error structure, so out tells whether the server accepted the
// end of the session.
int sendSessionEnd(const std::string& sessionId, ErrorResponse* out) {
    std::string body = "<trelnix:SessionEnd>";
    appendTextElement(body, "szSessionId", sessionId);
    body += "</trelnix:SessionEnd>";
    std::string response;
    int result = PostBody(body, response);
    return result != 0 ? result : readErrorResponse(response, "trelnix:SessionEndResponse", out);
}

}  // namespace zep::agent

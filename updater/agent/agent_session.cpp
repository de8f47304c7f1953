/*
 * Counts the references to a session and carries its requests, one at a time, over a connection
 * that is opened on demand and then kept. Each answer is read in pieces through a member buffer
 * and gathered in the caller's string, so calls to Post must not overlap.
 */
#include "agent_session.h"

#include <cstring>

namespace zep::agent {

zep::libnet::RefPtr<AgentSession> AgentSession::Create() {
    return zep::libnet::RefPtr<AgentSession>::Adopt(new AgentSession);
}

ULONG AgentSession::AddRef() { return static_cast<ULONG>(++count_); }

ULONG AgentSession::Release() {
    long left = --count_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

int AgentSession::Post(const std::string& envelope, std::string& response) {
    response.clear();
    if (!connection) {
        // Opened into a local, so a failed attempt leaves connection empty and the next Post tries
        // again.
        zep::libnet::RefPtr<zep::libnet::IConnection> opened;
        HRESULT hr = zep::libnet::openConnection(url.c_str(), opened.put(), &reservedWord);
        if (hr != S_OK) return hr != 0 ? hr : E_FAIL;
        connection = std::move(opened);
    }
    HRESULT hr = connection->Post(nullptr, envelope.data(), static_cast<int>(envelope.size()), nullptr);
    if (hr != S_OK) return hr;
    zep::libnet::IResponseStream* stream = connection->GetResponse();
    if (!stream) return E_FAIL;
    for (;;) {
        int read = 0;
        if (!stream->Read(receive_, kReceivePiece, &read) || read < 0 || read > kReceivePiece) {
            response.clear();
            return E_FAIL;
        }
        if (read == 0) return 0;
        // The buffer has one spare byte: a full piece of 1024 puts its terminator at index 1024.
        receive_[read] = 0;
        response.append(receive_, std::strlen(receive_));
        if (response.size() > kAnswerLimit) {
            response.clear();
            return E_FAIL;
        }
    }
}

}  // namespace zep::agent

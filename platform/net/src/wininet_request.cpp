// One HTTP request as a curl transfer that runs only while the caller waits for it: the body is
// pulled piece by piece and at most kBufferLimit bytes of it wait in memory.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "wininet_objects.h"
#include "zep/winerror.h"

namespace zep::inet {
namespace {

// Send builds a curl easy handle from the request's fields, adds it to the host connection's multi
// handle and drives that until the final headers are in; Read drives it further when the buffer is
// empty. Curl runs the static callbacks inside those calls, and they record status, headers, body
// bytes and activity in the request, where Drive's conditions look at them. Driving the multi
// handle advances the other transfers on it too, so Send, Read and the destructor hold the
// connection's mutex throughout. A failed Send clears the transfer, so Read needs a Send that
// succeeded.
constexpr size_t kBufferLimit = 64 * 1024;
constexpr long kPollSliceMs = 100;

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The casts to unsigned char matter because tolower is undefined for negative char values.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

CInternetConnect::CInternetConnect() {
    // Global setup must precede other curl calls. A multi handle that could not be created stays
    // null, and Send reports that as lack of memory.
    GlobalInit();
    multi = curl_multi_init();
}

CInternetConnect::~CInternetConnect() {
    // Requests share ownership of this object and take their easy handles out in their own
    // destructors, so none is left on the multi handle here.
    if (multi) curl_multi_cleanup(multi);
}

CHttpRequest::CHttpRequest(std::shared_ptr<CInternetConnect> connect)
    : connect_(std::move(connect)) {}

CHttpRequest::~CHttpRequest() {
    // The lock ends with the destructor body, before connect_ is released. That order matters when
    // this request is the last owner, since the mutex dies with the connection.
    std::lock_guard lock(connect_->mutex);
    Reset();
}

// Returns the request to its state before Send; it also works when nothing was started. The caller
// holds the connection's mutex, because the multi handle is changed here.
void CHttpRequest::Reset() {
    if (easy_) {
        // Removing an unfinished transfer closes its connection, so a half-read body never
        // leaks into the next request's answer.
        if (inMulti_) curl_multi_remove_handle(connect_->multi, easy_);
        curl_easy_cleanup(easy_);
    }
    // Curl keeps a pointer to this list rather than a copy, so it is freed after the easy handle.
    if (headerList_) curl_slist_free_all(headerList_);
    easy_ = nullptr;
    headerList_ = nullptr;
    inMulti_ = false;
    headersDone_ = done_ = paused_ = connected_ = false;
    error_ = status_ = 0;
    headers_.clear();
    buffer_.clear();
    bufferStart_ = 0;
    uploaded_ = downloaded_ = 0;
}

bool CHttpRequest::Configure(const std::string& extraHeaders) {
    const auto& session = *connect_->session;
    std::string url = (secure ? "https://" : "http://") + connect_->host + ":" +
                      std::to_string(connect_->port) + target;
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    errorText_[0] = '\0';
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, session.agent.empty() ? nullptr : session.agent.c_str());
    // Zero here means curl's own default connect limit, whereas a zero send or receive limit in
    // Drive means no limit.
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connectMs));
    // Without this, a proxy's 200 answer to CONNECT would reach OnHeader and pass for the server's
    // final answer.
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (session.accessType == INTERNET_OPEN_TYPE_DIRECT)
        curl_easy_setopt(easy_, CURLOPT_PROXY, "");  // also ignores the environment's proxy

    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    // Read anew for each Send, so a changed setting takes effect with the next request.
    std::string extraCa = GetInternetSettings().extraCaFile;
    if (!extraCa.empty()) {
        // The blob replaces curl's default CA file, so the system's certificates have to be part
        // of it. If the extra file cannot be opened, they are all it holds.
        caBlob_ = SystemCaBundle();
        if (FILE* f = std::fopen(extraCa.c_str(), "rb")) {
            // Keeps the first PEM marker of the extra file on its own line when the bundle does
            // not end with a newline.
            caBlob_ += '\n';
            char chunk[4096];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) caBlob_.append(chunk, n);
            std::fclose(f);
        }
        // Curl reads straight from caBlob_, which must stay unchanged while the easy handle lives.
        // It is rewritten only here, for a handle Send has just created.
        curl_blob blob{caBlob_.data(), caBlob_.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob);
    }

    // Only the headers the caller asked for: none of curl's own Accept, Expect or Content-Type.
    headerList_ = curl_slist_append(headerList_, "Accept:");
    headerList_ = curl_slist_append(headerList_, "Expect:");
    headerList_ = curl_slist_append(headerList_, "Content-Type:");
    headerList_ = curl_slist_append(headerList_, "Proxy-Connection:");
    // Splits at CRLF and skips empty lines. For "A: 1\r\nB: 2" the first end is 4 and the next
    // start 6; then no CRLF is found, end becomes 10, and start 12 ends the loop.
    size_t start = 0;
    while (start < extraHeaders.size()) {
        size_t end = extraHeaders.find("\r\n", start);
        if (end == std::string::npos) end = extraHeaders.size();
        std::string line = extraHeaders.substr(start, end - start);
        if (!line.empty()) headerList_ = curl_slist_append(headerList_, line.c_str());
        start = end + 2;
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

    if (verb == "GET") {
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else if (verb == "HEAD") {
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else {
        if (verb == "POST" || !body_.empty()) {
            curl_easy_setopt(easy_, CURLOPT_POST, 1L);
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
            // An empty POST still passes a non-null pointer, since with null curl would ask its
            // read callback for the body. Curl does not copy these bytes, so body_ must stay
            // unchanged during the transfer.
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.empty() ? "" : body_.data());
        }
        // Another verb with a body, such as PUT, uses the POST machinery and changes just the
        // method word; without a body it runs as a GET under another name.
        if (verb != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    // Lets Drive find the request that owns a finished easy handle.
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CHttpRequest::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CHttpRequest::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // Curl calls OnProgress only when this is off.
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CHttpRequest::OnProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &CHttpRequest::OnPrerequest);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    return true;
}

bool CHttpRequest::Send(const std::string& extraHeaders, const void* body, DWORD length) {
    std::lock_guard lock(connect_->mutex);
    // Ends the previous transfer before body_ is replaced, as its easy handle may still point into
    // the old bytes.
    Reset();
    if (!connect_->multi) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    const char* bytes = static_cast<const char*>(body);
    // A null body gives an empty one, whatever the length says.
    body_.assign(bytes, bytes + (bytes ? length : 0));
    easy_ = curl_easy_init();
    if (!easy_) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    Configure(extraHeaders);
    if (curl_multi_add_handle(connect_->multi, easy_) != CURLM_OK) {
        Reset();
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return false;
    }
    inMulti_ = true;
    lastActivity_ = std::chrono::steady_clock::now();
    Drive([this] { return headersDone_; });
    // Headers count as success even if the transfer has already failed after them; Read reports
    // that error once the buffered bytes are used up.
    if (headersDone_) return true;
    // Taken before Reset zeroes it. A transfer that ended without an error but also without final
    // headers counts as an invalid answer.
    DWORD error = error_ ? error_ : ERROR_HTTP_INVALID_SERVER_RESPONSE;
    Reset();
    SetLastError(error);
    return false;
}

bool CHttpRequest::Read(void* buffer, DWORD toRead, DWORD* read) {
    std::lock_guard lock(connect_->mutex);
    *read = 0;
    if (!easy_ || !headersDone_) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return false;
    }
    if (toRead == 0) return true;
    if (bufferStart_ == buffer_.size() && !done_) {
        if (paused_) {
            // Cleared before resuming, because OnBody may run inside the call and set it again.
            paused_ = false;
            curl_easy_pause(easy_, CURLPAUSE_CONT);  // may deliver the held piece at once
        }
        // Time the caller spent between reads does not count against the receive limit.
        lastActivity_ = std::chrono::steady_clock::now();
        Drive([this] { return bufferStart_ < buffer_.size(); });
    }
    size_t available = buffer_.size() - bufferStart_;
    // Buffered bytes go out before any error, so the caller gets what arrived before a failure. A
    // call may return fewer bytes than asked for.
    if (available > 0) {
        size_t n = std::min<size_t>(available, toRead);
        std::memcpy(buffer, buffer_.data() + bufferStart_, n);
        bufferStart_ += n;
        if (bufferStart_ == buffer_.size()) {
            buffer_.clear();
            bufferStart_ = 0;
        }
        *read = static_cast<DWORD>(n);
        return true;
    }
    if (error_) {
        SetLastError(error_);
        return false;
    }
    return true;  // the end of the body
}

bool CHttpRequest::Header(const std::string& name, std::string* value) const {
    for (const auto& line : headers_) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || !EqualNoCase(line.substr(0, colon), name)) continue;
        // Stored lines keep their line end. In "Content-Length: 42\r\n" the colon is at 14, begin
        // is 16 and end 17, giving "42"; with an empty value end falls before begin and the result
        // is empty.
        size_t begin = line.find_first_not_of(" \t", colon + 1);
        size_t end = line.find_last_not_of(" \t\r\n");
        *value = begin == std::string::npos || end < begin ? "" : line.substr(begin, end - begin + 1);
        return true;
    }
    return false;
}

template <class Ready>
void CHttpRequest::Drive(Ready ready) {
    using namespace std::chrono;
    // Each round lets curl work, collects finished transfers, tests the condition again and then
    // sleeps until a socket is ready or the slice is over.
    while (!done_ && !ready()) {
        int running = 0;
        curl_multi_perform(connect_->multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(connect_->multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            // Another request of this host connection may have ended too: tell its owner.
            CHttpRequest* owner = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
            if (!owner) continue;
            CURLcode code = msg->data.result;
            owner->Finish(code == CURLE_OK ? 0 : owner->TransferError(code));
        }
        // Tested again before the wait, since the perform call may just have brought what the
        // caller needs.
        if (done_ || ready()) break;
        if (paused_) break;  // buffer full: the caller reads first

        // Once connected, the send limit runs while the body goes out, then the receive limit
        // while the answer is awaited; each restarts whenever bytes move.
        long slice = kPollSliceMs;
        // Until OnPrerequest has run, curl's connect limit applies instead.
        if (connected_) {
            // With a body of 1000 bytes, the send limit holds at 400 uploaded and the receive
            // limit from 1000 on.
            bool sending = !body_.empty() && uploaded_ < static_cast<curl_off_t>(body_.size());
            DWORD limit = sending ? timeouts.sendMs : timeouts.receiveMs;
            if (limit) {
                auto idle = duration_cast<milliseconds>(steady_clock::now() - lastActivity_).count();
                if (idle >= static_cast<long long>(limit)) {
                    Finish(ERROR_INTERNET_TIMEOUT);
                    curl_multi_remove_handle(connect_->multi, easy_);
                    // Stops Reset from removing the handle a second time. The easy handle itself
                    // stays until Reset.
                    inMulti_ = false;
                    break;
                }
                // Wakes in time for the limit: with a limit of 250 ms and 180 ms idle, the wait is
                // 70 ms instead of 100.
                slice = std::min<long>(slice, static_cast<long>(limit - idle));
            }
        }
        curl_multi_poll(connect_->multi, nullptr, 0, static_cast<int>(std::max<long>(slice, 1)),
                        nullptr);
    }
}

// An error of 0 marks a normal end, which Read reports as success with zero bytes.
void CHttpRequest::Finish(DWORD error) {
    done_ = true;
    error_ = error;
}

// Needs easy_ alive, as both the verify result and the message belong to its transfer.
DWORD CHttpRequest::TransferError(CURLcode code) const {
    long verifyResult = 0;
    curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    return ErrorFromCurl(code, verifyResult, errorText_);
}

// Curl passes one header line per call, not null-terminated. Returning anything but the full
// length would abort the transfer.
size_t CHttpRequest::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<CHttpRequest*>(self);
    size_t length = size * count;
    std::string line(data, length);
    request->lastActivity_ = std::chrono::steady_clock::now();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line: an interim answer (100 Continue) is replaced by the final one.
        request->headers_.clear();
        request->status_ = 0;
        size_t space = line.find(' ');
        // In "HTTP/1.1 200 OK" the space is at 8, so parsing starts at 9 and stops after 200.
        if (space != std::string::npos) request->status_ = std::strtoul(line.c_str() + space + 1, nullptr, 10);
        return length;
    }
    if (line == "\r\n" || line == "\n") {
        // The blank line after an interim 1xx answer does not end the wait in Send.
        if (request->status_ >= 200) request->headersDone_ = true;
        return length;
    }
    request->headers_.push_back(line);
    return length;
}

size_t CHttpRequest::OnBody(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<CHttpRequest*>(self);
    size_t length = size * count;
    // Tested before appending, so a piece that arrives with 65000 bytes waiting is still taken
    // whole; pausing starts at 65536 unread bytes.
    if (request->buffer_.size() - request->bufferStart_ >= kBufferLimit) {
        request->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;  // curl keeps the piece and offers it again on resume
    }
    request->headersDone_ = true;
    request->buffer_.insert(request->buffer_.end(), data, data + length);
    request->lastActivity_ = std::chrono::steady_clock::now();
    return length;
}

int CHttpRequest::OnProgress(void* self, curl_off_t, curl_off_t dlNow, curl_off_t, curl_off_t ulNow) {
    auto* request = static_cast<CHttpRequest*>(self);
    // Curl also calls this when nothing has moved, so only changed counts may restart the idle
    // clock.
    if (ulNow != request->uploaded_ || dlNow != request->downloaded_) {
        request->uploaded_ = ulNow;
        request->downloaded_ = dlNow;
        request->lastActivity_ = std::chrono::steady_clock::now();
    }
    return 0;
}

// Curl calls this once the connection is ready and before the request goes out, which is when
// Drive's send and receive limits begin.
int CHttpRequest::OnPrerequest(void* self, char*, char*, int, int) {
    auto* request = static_cast<CHttpRequest*>(self);
    request->connected_ = true;
    request->lastActivity_ = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

}  // namespace zep::inet

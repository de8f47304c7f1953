// curl's failures as the WinInet errors the suite's callers expect.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "wininet_objects.h"
#include "zep/winerror.h"

namespace zep::inet {
namespace {

// X509 verification results (OpenSSL's numbering).
constexpr long kCertNotYetValid = 9;
constexpr long kCertHasExpired = 10;
constexpr long kHostnameMismatch = 62;
constexpr long kIpAddressMismatch = 64;

}  // namespace

// The SSL verify result and the message matter for a failed peer verification and are ignored for
// the other codes. The detail may be null, in which case the verify result alone decides.
DWORD ErrorFromCurl(CURLcode code, long verifyResult, const char* detail) {
    switch (code) {
        case CURLE_OK: return ERROR_SUCCESS;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST: return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR: return ERROR_INTERNET_CONNECTION_ABORTED;
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING: return ERROR_INTERNET_CONNECTION_RESET;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP_RETURNED_ERROR: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        case CURLE_BAD_CONTENT_ENCODING: return ERROR_INTERNET_DECODING_FAILED;
        case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
        case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
        case CURLE_SSL_CACERT_BADFILE: return ERROR_INTERNET_INVALID_CA;
        // One curl code covers several certificate problems, so the verify result splits it: 10
        // (expired) becomes the date error, 62 (host name mismatch) the name error.
        case CURLE_PEER_FAILED_VERIFICATION:
            if (verifyResult == kCertHasExpired || verifyResult == kCertNotYetValid)
                return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
            // curl checks the name itself after OpenSSL accepted the chain, and says so only in
            // its message.
            if (verifyResult == kHostnameMismatch || verifyResult == kIpAddressMismatch ||
                (detail && std::strstr(detail, "subject name") && std::strstr(detail, "match")))
                return ERROR_INTERNET_SEC_CERT_CN_INVALID;
            // What remains is a chain that did not verify for another reason, such as an unknown
            // issuer.
            return ERROR_INTERNET_INVALID_CA;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
        default: return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

void GlobalInit() {
    // The flag makes concurrent first callers wait until curl's global setup has finished, and
    // later calls cost almost nothing.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The first call reads the file and later calls return the same string. If the file cannot be
// opened the string stays empty, and no later call tries again.
const std::string& SystemCaBundle() {
    static std::once_flag once;
    static std::string* bundle = new std::string;  // lives until exit
    std::call_once(once, [] {
        // The global setup has to come before the first easy handle.
        GlobalInit();
        const char* path = nullptr;
        if (CURL* easy = curl_easy_init()) {
            curl_easy_getinfo(easy, CURLINFO_CAINFO, &path);
            // Copied into a string of its own, so the name does not depend on the easy handle,
            // which is freed before the file is opened. The fixed path serves when curl reports no
            // default bundle.
            std::string file = path ? path : "/etc/ssl/certs/ca-certificates.crt";
            curl_easy_cleanup(easy);
            if (FILE* f = std::fopen(file.c_str(), "rb")) {
                char chunk[4096];
                size_t n;
                while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bundle->append(chunk, n);
                std::fclose(f);
            }
        }
    });
    return *bundle;
}

}  // namespace zep::inet

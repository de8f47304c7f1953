/*
 * Fetches a server's index into the destination file, parses it there and, when its date is newer,
 * overwrites that same file with the bases file the index names. downloadFromServerList repeats
 * this over the server list until a server gives a result other than UPDATE_FAILED. The
 * destination doubles as scratch space, so it holds the new bases only after UPDATE_DOWNLOADED;
 * after UPDATE_NOT_NEEDED it holds the index.
 */
#include "bases_download.h"

#include <vector>

#include "bases_index.h"
#include "update_server_list.h"
#include "update_settings.h"
#include "zep/libnet/connection.h"
#include "zep/libnet/ref_ptr.h"
#include "zep/windows.h"

namespace zep::update {
namespace {

constexpr char16_t kIndexPath[] = u"/index/mobile.xml";
constexpr char16_t kUrlScheme[] = u"http://";
constexpr size_t kUrlBuffer = MAX_PATH;  // the entry is cut to what fits after the scheme

struct SplitUrl {
    std::u16string connection;  // scheme://host[:port]
    std::u16string prefix;      // the path after the host, "" or "/..."
};

SplitUrl splitUrl(std::u16string_view url) {
    size_t scheme = url.find(u"://");
    size_t slash = scheme == std::u16string_view::npos ? scheme : url.find(u'/', scheme + 3);
    if (slash == std::u16string_view::npos) return {std::u16string(url), u""};
    return {std::u16string(url.substr(0, slash)), std::u16string(url.substr(slash))};
}

UpdateResult getToFile(libnet::IConnection& connection, const std::u16string& path,
                       LPCWSTR destination) {
    if (FAILED(connection.Get(path.c_str(), nullptr))) return UPDATE_FAILED;
    libnet::IResponseStream* stream = connection.GetResponse();
    if (!stream || !stream->SaveToFile(destination)) return UPDATE_FAILED;
    return UPDATE_DOWNLOADED;
}

}  // namespace

std::optional<std::u16string> indexPathToTarget(std::u16string_view path) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string target;
    for (char16_t c : path) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return std::nullopt;
        if (c > 0x20 && c < 0x7F) {
            target += c;
            continue;
        }
        std::string bytes = c == u' ' ? std::string(" ") : zep::WideToAnsi(std::u16string(1, c));
        // The byte must be unsigned, or values from 0x80 up could index kHex negatively; 0xE9
        // gives %E9.
        for (unsigned char b : bytes) {
            target += u'%';
            target += kHex[b >> 4];
            target += kHex[b & 0xF];
        }
    }
    return target;
}

UpdateResult downloadBasesFrom(LPCWSTR url, LPCWSTR destination, DWORD installedDate) {
    if (!url || !destination) return UPDATE_FAILED;
    SplitUrl split = splitUrl(url);

    libnet::RefPtr<libnet::IConnection> connection;
    HRESULT opened = libnet::openConnection(split.connection.c_str(), connection.put(), nullptr);
    // An abort is told apart only here, while opening; it ends the walk over the servers, where a
    // plain failure moves on to the next one.
    if (FAILED(opened)) return opened == E_ABORT ? UPDATE_ABORTED : UPDATE_FAILED;

    if (getToFile(*connection.get(), split.prefix + kIndexPath, destination) != UPDATE_DOWNLOADED)
        return UPDATE_FAILED;
    BasesIndexEntry entry{};
    if (parseBasesIndex(destination, &entry) != 0) return UPDATE_FAILED;
    // This has to be decided before the second request, which replaces the index in destination.
    if (!isIndexNewer(entry, installedDate)) return UPDATE_NOT_NEEDED;

    std::optional<std::u16string> target = indexPathToTarget(entry.path);
    if (!target) return UPDATE_FAILED;
    return getToFile(*connection.get(), split.prefix + *target, destination);
}

UpdateResult downloadFromServerList(LPCWSTR destination, DWORD installedDate,
                                    IUpdateCallback* callback, std::time_t now) {
    std::u16string listPath = serverListPath();
    std::vector<std::string> entries;
    switch (loadServerList(listPath.c_str(), &entries)) {
        case ServerListStatus::Missing: entries = {defaultUpdateServer()}; break;
        case ServerListStatus::Unreadable: return UPDATE_FAILED;
        case ServerListStatus::Loaded: break;
    }
    // A list that loaded without entries stops here, before count becomes the divisor below.
    if (entries.empty()) return UPDATE_FAILED;

    size_t count = entries.size();
    // The remainder is taken in 64 bits before narrowing. With now = 1000000007 and three entries,
    // first is 2 and the order is 2, 0, 1.
    size_t first = static_cast<size_t>(static_cast<unsigned long long>(now) % count);
    UpdateResult result = UPDATE_FAILED;
    for (size_t tried = 0; tried < count; ++tried) {
        const std::string& entry = entries[(first + tried) % count];
        std::u16string url = kUrlScheme + zep::AnsiToWide(entry);
        // One place is kept for the terminator: 259 characters in all, of which the scheme takes 7
        // and the entry at most 252.
        if (url.size() > kUrlBuffer - 1) url.resize(kUrlBuffer - 1);
        result = downloadBasesFrom(url.c_str(), destination, installedDate);
        // The callback runs before the next server is tried and gets the URL as cut; the pointer
        // is good only during the call, since url ends with this pass.
        if (callback) callback->OnUpdateEvent(UPDATE_SOURCE_DOWNLOAD, EVENT_UPDATE_REQUEST, url.c_str(), result);
        if (result != UPDATE_FAILED) return result;
    }
    return result;
}

}  // namespace zep::update

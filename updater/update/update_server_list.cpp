/*
 * Finds list.vsl beside the host executable, reads its start and turns it into entries. Loading
 * cuts the size to the limit, unscrambles the bytes in place from state 0 and hands the plain text
 * to the splitter. The status tells a missing file from an unreadable one, and a loaded list may
 * still be empty.
 */
#include "update_server_list.h"

#include <cstdint>
#include <cstring>

#include "zep/engine/scrambler.h"
#include "zep/windows.h"

namespace zep::update {

std::vector<std::string> splitServerList(const char* plainText) {
    std::vector<std::string> entries;
    const char* at = plainText ? std::strchr(plainText, '$') : nullptr;
    while (at && entries.size() < kMaxServerEntries) {
        const char* begin = at + 1;
        const char* next = std::strchr(begin, '$');
        // Two adjacent '$' give an empty entry that counts towards the limit: "x$a$$b" yields "a",
        // "" and "b".
        entries.emplace_back(begin, next ? static_cast<size_t>(next - begin) : std::strlen(begin));
        at = next;
    }
    return entries;
}

ServerListStatus loadServerList(LPCWSTR path, std::vector<std::string>* entries) {
    entries->clear();
    zep::UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ServerListStatus::Missing;
    DWORD size = GetFileSize(file.get(), nullptr);
    if (size == INVALID_FILE_SIZE) return ServerListStatus::Unreadable;
    // The file's size is not trusted for the buffer: 50 entries fit many times over in the limit.
    if (size > kMaxServerListBytes) size = kMaxServerListBytes;
    std::string text(size + 1, '\0');  // room for the terminator
    DWORD read = 0;
    if (!ReadFile(file.get(), text.data(), size, &read, nullptr) || read != size)
        return ServerListStatus::Unreadable;
    file.reset();
    std::uint8_t state = 0;
    ScrambleBytes(text.data(), size, SCRAMBLE_TO_PLAIN, state);
    *entries = splitServerList(text.c_str());
    return ServerListStatus::Loaded;
}

std::u16string serverListPath() {
    WCHAR module[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // A full buffer may hold a cut path, so it counts as none and the result is the bare file
    // name.
    std::u16string path(module, length < MAX_PATH ? length : 0);
    size_t slash = path.find_last_of(u"\\/");
    path.resize(slash == std::u16string::npos ? 0 : slash + 1);
    return path + u"list.vsl";
}

}  // namespace zep::update

// The API sets this process serves, each with its method table.
#include <array>
#include <atomic>

#include "caller_identity.h"
#include "server_protocol.h"
#include "zep/apiset.h"
#include "zep/devmgr.h"
#include "zep/fileapi.h"

namespace {

struct CServedSets {
    std::array<zep::ApiSetTable, NUM_API_SETS> tables;
    std::array<std::atomic<bool>, NUM_API_SETS> served{};
    // The sets' own tables, as the host starts them; a module may swap in a copy.
    std::array<FARPROC, zep::FILESYS_METHOD_COUNT> filesys{};
    std::array<FARPROC, zep::COMM_METHOD_COUNT> comm{};
};

CServedSets& Sets() {
    static CServedSets sets;
    return sets;
}

}  // namespace

namespace zep {

ApiSetTable* ServedApiSet(DWORD apiSet) {
    if (apiSet >= NUM_API_SETS) return nullptr;
    auto& sets = Sets();
    return sets.served[apiSet].load() ? &sets.tables[apiSet] : nullptr;
}

namespace server {

bool CreateFileReplaced() {
    auto& sets = Sets();
    if (!sets.served[SH_FILESYS_APIS].load()) return false;
    const FARPROC* methods = sets.tables[SH_FILESYS_APIS].methods.load();
    return methods != nullptr && methods[FILESYS_METHOD_CREATEFILEW] != sets.filesys[FILESYS_METHOD_CREATEFILEW];
}

void ServeApiSet(unsigned apiSet) {
    auto& sets = Sets();
    ApiSetTable& table = sets.tables[apiSet];
    if (apiSet == SH_FILESYS_APIS) {
        sets.filesys[FILESYS_METHOD_CREATEFILEW] = reinterpret_cast<FARPROC>(&CreateFileW);
        table.count = FILESYS_METHOD_COUNT;
        table.methods = sets.filesys.data();
    } else if (apiSet == SH_COMM) {
        sets.comm[COMM_METHOD_OPEN_DEVICE] = reinterpret_cast<FARPROC>(&OpenStreamDevice);
        table.count = COMM_METHOD_COUNT;
        table.methods = sets.comm.data();
    }
    sets.served[apiSet] = true;
}

}  // namespace server
}  // namespace zep

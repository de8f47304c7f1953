// SignatureEngine: the loaded bases (file types, groups in order of first use, each group's
// records in signature order) and the scan of one object against them. After the load the
// lists are only read, so scans on several threads may share one engine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "signature_index.h"
#include "window_presence.h"
#include "zep/engine/bases_file.h"
#include "zep/quillon/isignature_engine.h"

class SignatureEngine : public ISignatureEngine {
public:
    SignatureEngine(ReportCallback callback, std::intptr_t context);
    ~SignatureEngine() override;

    int ReadBases(const WCHAR* path) override;
    int MatchBlock(int type, const std::uint8_t* block, int length, int position, int* status,
                   DetectionName* name, const SignatureGroup* records) override;
    int DetectFileType(IoObject* object) override;
    const SignatureGroup* FindGroup(int id) override;
    int ScanObject(IoObject* object, CScanObject* scan, DetectionName* name) override;
    int VerifyBasesFile(const WCHAR* path) override;

    DWORD RecordCount() const { return bases_.recordCount; }

private:
    // What the engine keeps beside each group to match it without walking it.
    struct GroupIndex {
        CSignatureIndex prefixes;
        CWindowPresence presence;
    };

    int Report(const CScanObject& scan, int ev, int par, const WCHAR* name, const void* extra) const;
    const GroupIndex* IndexOf(const SignatureGroup* group) const;
    void BuildIndexes();
    void Detect(CScanObject& scan, const WCHAR* objectName, const DetectionName& detection);
    static bool IsExecutable(IoObject* object);

    ReportCallback callback_;
    std::intptr_t context_;
    BasesContent bases_;
    std::vector<std::unique_ptr<GroupIndex>> indexes_;  // one per group, in group order
};

// ObjectScanner: the scanning engine as the SDK front sees it. It owns the signature engine and
// the container handlers' factories, wraps each request's object in an IoObject and walks it
// with ScanObjectTree: the signature engine matches the object, then the first handler that
// accepts it produces its members, each walked the same way, and a direct member of the top
// object that is infected has its container cured when a cure was asked for. The walk keeps
// its state per call, so both scanning threads may use one scanner at once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scan_limits.h"
#include "zep/quillon/isignature_engine.h"
#include "zep/torvik/format_handler.h"
#include "zep/torvik/iscan_engine.h"

class ObjectScanner : public IScanEngine {
public:
    ObjectScanner(ReportCallback callback, std::intptr_t context,
                  std::unique_ptr<ISignatureEngine> signatureEngine);
    ~ObjectScanner() override;

    int LoadBases(const WCHAR* path) override;
    int scan_file(CScanObject* scan) override;
    int scan_memory(CScanObject* scan) override;
    int scan_stream(CScanObject* scan) override;
    int SetTempFolder(const WCHAR* folder) override;
    int VerifyBases(const WCHAR* path) override;

    // Replaces the factories, in trial order (LoadBases sets the suite's own).
    void SetHandlerFactories(std::vector<std::unique_ptr<HandlerFactory>> factories);

    // Walks object and its members with a fresh extraction budget: 0, or
    // SIGNATURE_NAME_TOO_LONG when the object's name was too long for the signature engine.
    int ScanObjectTree(IoObject* object, CScanObject* scan, DetectionName* name);

private:
    int Walk(IoObject* object, CScanObject& scan, DetectionName* name, CScanBudget& budget);
    void WalkMembers(FormatHandler& handler, IoObject* object, CScanObject& scan,
                     DetectionName* name, CScanBudget& budget);
    bool CureContainer(FormatHandler& handler, IoObject* object, CScanObject& scan);
    // Says that object was not scanned whole, and why (a ZEP_ERROR_LIMIT_* code).
    void ReportShortfall(const CScanObject& scan, IoObject* object, int code) const;
    int ScanWhole(IoObject& object, CScanObject& scan);
    int Report(const CScanObject& scan, int ev, int par, const WCHAR* name, const void* extra) const;

    ReportCallback callback_;
    std::intptr_t context_;
    std::unique_ptr<ISignatureEngine> signatureEngine_;
    std::vector<std::unique_ptr<HandlerFactory>> factories_;  // in trial order
    WCHAR tempFolder_[MAX_PATH] = {};
};

// CSmsRuleClient: the SMS inbox's mail rule client. For each incoming message it reads the text
// and the sender, lets CSmsFilter decide, and deletes the message from the folder or leaves it.
#pragma once

#include <atomic>

#include "sms_filter.h"
#include "zep/mapi.h"

class CSmsRuleClient final : public IMailRuleClient {
public:
    CSmsRuleClient();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Initialize(IMsgStore* store, MRCACCESS* desired) override;
    // *handled is MRC_NOT_HANDLED unless the message was deleted; a messaging failure returns
    // its HRESULT.
    HRESULT ProcessMessage(IMsgStore* store, ULONG cbMsg, LPENTRYID lpMsg, ULONG cbDestFolder,
                           LPENTRYID lpDestFolder, ULONG* eventType, MRCHANDLED* handled) override;

private:
    ~CSmsRuleClient();
    HRESULT DeleteSms(IMsgStore* store, ULONG cbMsg, LPENTRYID lpMsg, ULONG cbDestFolder, LPENTRYID lpDestFolder,
                      ULONG* eventType, MRCHANDLED* handled);

    std::atomic<ULONG> refs_{1};
    CSmsFilter filter_;
};

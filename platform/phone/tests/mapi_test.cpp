/*
 * Tests HrGetOneProp against a hand-made object, and the buffer calls by themselves. COneProp
 * answers a request with a buffer from MAPIAllocateBuffer, as a real object would, and
 * HrGetOneProp has to turn that into one value or one error. The object can be told to fail and
 * remembers the flags it was given, so the tests see both sides of the call. A value handed to the
 * test is freed with MAPIFreeBuffer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "zep/mapi.h"

namespace {

// An object with one string property; anything else it lacks, or it fails as told.
class COneProp final : public IMAPIProp {
public:
    HRESULT failWith = S_OK;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The object lives on the test's stack, so its count means nothing and Release must not delete
    // it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetProps(const SPropTagArray* tags, ULONG flags, ULONG* count, LPSPropValue* props) override {
        lastFlags = flags;
        if (FAILED(failWith)) return failWith;
        void* buffer = nullptr;
        // The text lies in the same allocation, right after the property, so one free releases
        // both. "hi" with its terminator takes 6 of the 8 extra bytes.
        if (MAPIAllocateBuffer(sizeof(SPropValue) + 8, &buffer) != S_OK) return E_OUTOFMEMORY;
        auto* prop = static_cast<SPropValue*>(buffer);
        *count = 1;
        *props = prop;
        if (tags->aulPropTag[0] != PR_SUBJECT_W) {
            // A missing property is a value of type PT_ERROR under the same id, with a warning as
            // the result.
            prop->ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tags->aulPropTag[0]));
            prop->Value.err = MAPI_E_NOT_FOUND;
            return MAPI_W_ERRORS_RETURNED;
        }
        prop->ulPropTag = PR_SUBJECT_W;
        prop->Value.lpszW = reinterpret_cast<LPWSTR>(prop + 1);
        std::memcpy(prop->Value.lpszW, u"hi", 6);
        return S_OK;
    }
    ULONG lastFlags = 0;
};

TEST(Mapi, HrGetOneProp) {
    COneProp object;
    LPSPropValue prop = nullptr;
    ASSERT_EQ(HrGetOneProp(&object, PR_SUBJECT_W, &prop), S_OK);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(std::u16string(prop->Value.lpszW), u"hi");
    EXPECT_EQ(object.lastFlags, MAPI_UNICODE);
    MAPIFreeBuffer(prop);

    // Starts from a pointer that is not null, so the check below proves that a failure clears it.
    prop = reinterpret_cast<LPSPropValue>(&object);
    EXPECT_EQ(HrGetOneProp(&object, PR_SENDER_EMAIL_ADDRESS_W, &prop), MAPI_E_NOT_FOUND);
    EXPECT_EQ(prop, nullptr);
    object.failWith = MAPI_E_NO_ACCESS;
    EXPECT_EQ(HrGetOneProp(&object, PR_SUBJECT_W, &prop), MAPI_E_NO_ACCESS);
    EXPECT_EQ(prop, nullptr);
    EXPECT_EQ(HrGetOneProp(nullptr, PR_SUBJECT_W, &prop), E_INVALIDARG);
}

TEST(Mapi, BuffersAreZeroedAndFreeAcceptsNull) {
    void* buffer = nullptr;
    ASSERT_EQ(MAPIAllocateBuffer(64, &buffer), S_OK);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0);
    EXPECT_EQ(MAPIFreeBuffer(buffer), 0u);
    EXPECT_EQ(MAPIFreeBuffer(nullptr), 0u);
    EXPECT_EQ(MAPIAllocateBuffer(8, nullptr), E_INVALIDARG);
}

}  // namespace

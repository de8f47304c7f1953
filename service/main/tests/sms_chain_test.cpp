// The SMS command chain with handlers that answer as the test says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sms_command_chain.h"

namespace zep::service::testing {
namespace {

// Checks the command chain with a scripted handler that returns a preset answer and counts its
// calls, so a test sees both what Dispatch returned and which handlers it reached. One test
// follows the links the chain keeps in the handlers' own next, previous and mode fields; the other
// runs a table of chains, each built from scratch.
struct Handler final : ISmsCommandHandler {
    DWORD answer = SMS_NOT_MINE;
    int calls = 0;
    DWORD OnSms(const SmsInfo* sms, DWORD) override {
        EXPECT_NE(sms, nullptr);
        ++calls;
        return answer;
    }
};

const SmsInfo kSms{2, u"+1", 4, u"text"};

TEST(SmsCommandChain, AppendLinksEachHandlerOnce) {
    CSmsCommandChain chain;
    Handler first, second;
    EXPECT_FALSE(chain.Contains(&first));
    EXPECT_EQ(chain.Append(SMS_HANDLER_ANSWERS, &first), 0u);
    EXPECT_TRUE(chain.Contains(&first)) << "the only handler: head and tail, no links";
    EXPECT_EQ(chain.Append(SMS_HANDLER_ANSWERS, &second), 0u);
    // The handler itself is what may not repeat: a different mode does not make it a new entry.
    EXPECT_EQ(chain.Append(SMS_HANDLER_LISTENS, &first), 1u);
    EXPECT_EQ(chain.Append(SMS_HANDLER_ANSWERS, &second), 1u);
    EXPECT_EQ(first.mode, SMS_HANDLER_ANSWERS) << "a refused append changes nothing";
    EXPECT_EQ(first.next, &second);
    EXPECT_EQ(second.previous, &first);
    EXPECT_EQ(second.next, nullptr);
    EXPECT_EQ(chain.Append(SMS_HANDLER_ANSWERS, nullptr), 1u);
    EXPECT_EQ(chain.Dispatch(&kSms, 0), SMS_NOT_MINE);
    // Both answer SMS_NOT_MINE, so Dispatch walks the whole chain; a handler linked twice would
    // push the sum above 2.
    EXPECT_EQ(first.calls + second.calls, 2);
}

TEST(SmsCommandChain, TheFirstAnswerCountsAndListenersStillHearEveryMessage) {
    struct Link {
        DWORD mode;
        DWORD answer;
        // 0 only for an answering handler placed after the one whose answer counted. In the last
        // case the first handler answers SMS_KEEP, the third is skipped, and both listeners still
        // count 1.
        int calls;  // expected
    };
    struct Case {
        std::vector<Link> links;
        DWORD answer;
    } cases[] = {
        {{}, SMS_NOT_MINE},
        {{{SMS_HANDLER_ANSWERS, SMS_NOT_MINE, 1}, {SMS_HANDLER_ANSWERS, SMS_NOT_MINE, 1}}, SMS_NOT_MINE},
        {{{SMS_HANDLER_ANSWERS, SMS_TAKE, 1}, {SMS_HANDLER_ANSWERS, SMS_KEEP, 0}}, SMS_TAKE},
        {{{SMS_HANDLER_ANSWERS, SMS_NOT_MINE, 1}, {SMS_HANDLER_ANSWERS, SMS_KEEP, 1}}, SMS_KEEP},
        // A listener's answer is never the chain's, before or after the answer.
        {{{SMS_HANDLER_LISTENS, SMS_TAKE, 1}, {SMS_HANDLER_ANSWERS, SMS_NOT_MINE, 1}}, SMS_NOT_MINE},
        {{{SMS_HANDLER_ANSWERS, SMS_KEEP, 1},
          {SMS_HANDLER_LISTENS, SMS_TAKE, 1},
          {SMS_HANDLER_ANSWERS, SMS_TAKE, 0},
          {SMS_HANDLER_LISTENS, SMS_NOT_MINE, 1}},
         SMS_KEEP},
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        CSmsCommandChain chain;
        // Sized once, before any Append: the chain links the elements by address, so growing the
        // vector later would leave it with stale pointers.
        std::vector<Handler> handlers(c.links.size());
        for (size_t i = 0; i < c.links.size(); ++i) {
            handlers[i].answer = c.links[i].answer;
            ASSERT_EQ(chain.Append(c.links[i].mode, &handlers[i]), 0u);
        }
        EXPECT_EQ(chain.Dispatch(&kSms, 0), c.answer) << "case " << n;
        for (size_t i = 0; i < c.links.size(); ++i) EXPECT_EQ(handlers[i].calls, c.links[i].calls) << n << "/" << i;
    }
}

}  // namespace
}  // namespace zep::service::testing

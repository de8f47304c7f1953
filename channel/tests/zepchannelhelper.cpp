// The other party of the channel's tests, in a process of its own. Exit codes: 0 done,
// 1 time-out (258), 2 any other result.
//
//   zepchannelhelper DEVICE hold ID                       create the channel and keep it
//   zepchannelhelper DEVICE put ID WORD TIMEOUT           put one 32-bit word
//   zepchannelhelper DEVICE take ID TIMEOUT               take one 32-bit word and print it
//   zepchannelhelper DEVICE send ID KEY RESULT ERROR TIMEOUT    SendZEPMessage
//   zepchannelhelper DEVICE receive ID KEY TIMEOUT        ReceiveZEPMessage; prints the record
//   zepchannelhelper DEVICE ask WORD                      AskCallback, never giving up; prints
//                                                         "asking" before and the answer after
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "channel/channel.h"

namespace {

int ExitCode(DWORD result) { return result == 0 ? 0 : result == WAIT_TIMEOUT ? 1 : 2; }

DWORD Number(const char* text) { return static_cast<DWORD>(std::strtoul(text, nullptr, 0)); }

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 64;
    zep::SetDeviceRoot(argv[1]);
    std::string command = argv[2];
    if (command == "ask") {
        if (!CreateShared(Callback_SM, 0) || !CreateShared(CALLBACK_RESULT, 0)) return 2;
        DWORD question = Number(argv[3]);
        DWORD answer = 0;
        Say("asking");
        DWORD result = AskCallback(&question, sizeof question, 5000, 50, 0, nullptr, nullptr, &answer);
        std::printf("answer %u\n", answer);
        return ExitCode(result);
    }
    int id = std::atoi(argv[3]);
    if (!CreateShared(id, 0)) return 2;
    if (command == "hold") {
        Say("ready");
        for (;;) ::pause();
    }
    if (command == "put" && argc >= 6) {
        DWORD word = Number(argv[4]);
        return ExitCode(AddShared(id, &word, sizeof word, Number(argv[5])));
    }
    if (command == "take" && argc >= 5) {
        DWORD word = 0;
        DWORD result = GetShared(id, &word, sizeof word, Number(argv[4]));
        std::printf("%u\n", word);
        return ExitCode(result);
    }
    if (command == "send" && argc >= 8)
        return ExitCode(SendZEPMessage(id, Number(argv[4]), 0, Number(argv[5]), Number(argv[6]), Number(argv[7])));
    if (command == "receive" && argc >= 6) {
        ZEPMessage message{};
        DWORD result = ReceiveZEPMessage(id, Number(argv[4]), &message, Number(argv[5]));
        std::printf("%u %u %u %u\n", message.key, message.reserved, message.result, message.error);
        return ExitCode(result);
    }
    return 64;
}

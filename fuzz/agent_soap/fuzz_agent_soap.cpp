// The agent's reading of SOAP answers: every answer kind, its command with its payload, the
// settings and subscriptions a command would apply, and the payload written back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cmd_data.h"
#include "settings_keys.h"
#include "soap_messages.h"
#include "xml_writer.h"

namespace {

using namespace zep::agent;

void Apply(const AgentCommand& command) {
    if (!command.data) return;
    XmlRef holder = createElement();
    command.data->Write(holder.get(), "data");
    std::string out;
    writeXmlElement(holder->FirstChild(), out);
    // Guards the cast below: the payload is treated as a CmdPar for these two codes and no others.
    if (command.code == CMD_SET_SETTINGS || command.code == CMD_SET_POLICY) {
        AgentSettings settings;
        // Zeroed first, so a non-zero element 1023 after the call can only come from
        // applySettingsParams; the trap then stops the run.
        std::memset(&settings, 0, sizeof settings);
        applySettingsParams(*static_cast<CmdPar*>(command.data.get())->parameters, settings);
        if (settings.UpdaterSource[1023] != 0) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    SessionBeginResponse begin;
    readSessionBeginResponse(text, &begin);
    // The same text is read as both answer kinds, whatever it holds. Each pass has its own
    // response, so nothing carries over from the one before.
    for (auto [answer, command] : {std::pair{"trelnix:HeartbeatResponse", "oCommand"},
                                   std::pair{"trelnix:PutResultResponse", "oNextCommand"}}) {
        CommandResponse response;
        readCommandResponse(text, answer, command, &response);
        // Runs whether or not the reading succeeded, so a payload left behind by a failed reading
        // must be fit to write and apply too.
        Apply(response.command);
    }
    for (const char* answer : {"trelnix:PutResultResponse", "trelnix:SessionEndResponse"}) {
        ErrorResponse response;
        readErrorResponse(text, answer, &response);
    }
    return 0;
}

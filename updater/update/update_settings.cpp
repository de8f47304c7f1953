/*
 * Picks the fallback update server, treating an empty environment value like an unset one.
 */
#include "update_settings.h"

#include <cstdlib>

namespace zep::update {

std::string defaultUpdateServer() {
    const char* configured = std::getenv("ZEP_UPDATE_SERVER");
    return configured && *configured ? configured : kDefaultUpdateServer;
}

}  // namespace zep::update

// The name a container gives its member: the container's name, '\' and the member's display
// name. The signature engine takes names of at most IO_NAME_CHARS - 1 characters; a longer one
// is cut to that length and ends in "...", so that a long member name never ends the walk.
#pragma once

#include <string_view>

#include "zep/engine/io_object.h"

void ComposeChildName(std::u16string_view container, std::u16string_view member,
                      WCHAR (&name)[IO_NAME_CHARS]);

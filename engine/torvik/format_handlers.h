// The container handlers' factories of the suite, in the order the walk tries them.
#pragma once

#include <memory>
#include <vector>

#include "zep/torvik/format_handler.h"

// SIS, ZIP, cabinet, executable. Throws std::bad_alloc.
std::vector<std::unique_ptr<HandlerFactory>> CreateHandlerFactories();

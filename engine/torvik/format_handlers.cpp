#include "format_handlers.h"

// Each handler lives in a file of its own beside this one; a handler joins the walk by one line
// here, in its place in the trial order.
std::vector<std::unique_ptr<HandlerFactory>> CreateHandlerFactories() {
    std::vector<std::unique_ptr<HandlerFactory>> factories;
    // 1. SIS packages
    // 2. ZIP archives
    // 3. cabinets
    // 4. executables
    return factories;
}

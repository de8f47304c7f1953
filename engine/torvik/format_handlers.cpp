#include "format_handlers.h"

#include "cab_handler.h"
#include "exe_handler.h"
#include "sis_handler.h"
#include "zip_handler.h"

// Each handler lives in a file of its own beside this one; a handler joins the walk by one line
// here, in its place in the trial order.
std::vector<std::unique_ptr<HandlerFactory>> CreateHandlerFactories() {
    std::vector<std::unique_ptr<HandlerFactory>> factories;
    // 1. SIS packages
    factories.push_back(std::make_unique<CHandlerFactoryOf<SisHandler>>());
    // 2. ZIP archives
    factories.push_back(std::make_unique<CHandlerFactoryOf<ZipHandler>>());
    // 3. cabinets
    factories.push_back(std::make_unique<CHandlerFactoryOf<CabHandler>>());
    // 4. executables
    factories.push_back(std::make_unique<CHandlerFactoryOf<ExecutableHandler>>());
    return factories;
}

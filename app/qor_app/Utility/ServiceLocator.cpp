/*
 * Holds the single locator as a function-local static, made on first call.
 */
#include "app/qor_app/Utility/ServiceLocator.h"

namespace lumora::app {

ServiceLocator& ServiceLocator::instance()
{
    static ServiceLocator locator;
    return locator;
}

} // namespace lumora::app

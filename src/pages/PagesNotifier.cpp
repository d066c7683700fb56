/*
 * Keeps the notifier as a function-local static, built on first call.
 */
#include "pages/PagesNotifier.h"

PagesNotifier* PagesNotifier::instance()
{
    static PagesNotifier notifier;
    return &notifier;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/PagesNotifier.h"

PagesNotifier* PagesNotifier::instance()
{
    static PagesNotifier notifier;
    return &notifier;
}

/*
 * A function-local static runs the resource registration on the first call only.
 */
#include "zvresources.h"

#include <QtGlobal>

void zvInitResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(editor);
        return true;
    }();
    (void)done;
}

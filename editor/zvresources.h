#pragma once
// Registers the editor's built-in resources (icons, cursors). The editor's
// code lives in a static library, whose resource initialiser the linker
// would otherwise drop; every widget that loads a resource calls this first.
// Safe to call any number of times.
void zvInitResources();

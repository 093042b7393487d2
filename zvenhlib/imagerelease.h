#pragma once
// Release of work images held by pointer.
#include "zvutils/zvimg.h"

// Deletes the image and sets the pointer to null; returns false when its
// guard row was damaged. The memory is released either way (the container's
// own guard failure is swallowed here so the caller can free its other
// images before it reports one).
template <class T>
bool deleteImageChecked(GIMG<T>*& image)
{
    if (!image)
        return true;
    const bool intact = image->guardIntact();
    try {
        delete image;  // a throwing destructor still releases the object's memory
    } catch (int) {
    }
    image = nullptr;
    return intact;
}

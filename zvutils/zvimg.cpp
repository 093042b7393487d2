/*
 * Explicitly instantiates the image templates, so all their members compile for these element
 * types; another type would also need its own ImgSentinel specialisation for the guard row.
 */
#include "zvutils/zvimg.h"

// The instances the engine uses, compiled once here.
template class IMG<unsigned char, 1>;
template class IMG<unsigned char, 3>;
template class IMG<short, 1>;
template class IMG<short, 3>;
template class IMG<unsigned short, 1>;
template class IMG<float, 1>;
template class IMG<float, 3>;
template class GIMG<unsigned char>;
template class IMG3<unsigned char>;
template class GIMG<short>;
template class IMG3<short>;
template class GIMG<unsigned short>;
template class GIMG<float>;
template class IMG3<float>;

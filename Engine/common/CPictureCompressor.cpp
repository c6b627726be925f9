/*
 * Gives the compressor base its out-of-line virtual destructor, which does nothing.
 */
#include "Engine/common/CPictureCompressor.h"

CPictureCompressor::~CPictureCompressor() = default;

#include "CPictureCompressor.h"

CPictureCompressor::~CPictureCompressor() = default;

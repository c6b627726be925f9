/*
 * The platform encoder's destructor, defined out of line and defaulted.
 */
#include "Engine/Mac/CommonMac/CPictureEncoderMac.h"

CPictureEncoderMac::~CPictureEncoderMac() = default;

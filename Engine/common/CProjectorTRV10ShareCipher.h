#pragma once
// Encryption of the information a multi-user session shares between
// computers (thumbnails, delivery blocks) with a projector's session encoder:
// a length header, the payload and zero padding to whole cipher blocks,
// encrypted in place.
//
// The encoder belongs to the network projector and is guarded by its
// share-information encryption lock; the caller holds that lock for the
// whole call.
#include "Base/LumoraExport.h"

class CEncoder;

class LUMORA_EXPORT CProjectorTRV10ShareCipher {
public:
    // The largest payload whose encrypted form fits in `size` bytes (when the
    // header is a whole number of blocks); 0 when not even the header fits.
    // `size` itself with share-information type 0 or without an encoder.
    static unsigned int GetNecessaryEncryptMaxBuffSize(int type, CEncoder* encoder, unsigned int size);
    // Writes header, payload and padding into *out and encrypts them:
    // 0 with *outLength set; 1 without an encoder (nothing written); -1 when
    // the padded total exceeds `capacity`; -2 when the encoder processed
    // another length.
    static int EncryptData(CEncoder* encoder, unsigned char* data, unsigned int length, unsigned char** out,
                           unsigned int capacity, unsigned int* outLength);
    // Decrypts in place and points *out at the payload: 0; 1 without an
    // encoder (out untouched); -1 for a length that is not whole blocks, a
    // failed decryption or a header that does not fit.
    static int DecryptData(CEncoder* encoder, unsigned char* data, unsigned int length, unsigned char** out,
                           int* outLength);
};

/*
 * Forwards each key-exchange step to the projector's encoder and caches what it yields, so later
 * readers use the cached values instead of the encoder.
 */
#include "Engine/common/CProjectorTRV10KeyExchange.h"

#include <cstring>

#include "Engine/common/CEncoder.h"

void CProjectorTRV10KeyExchange::UpdateClientRandom(CEncoder* encoder, unsigned char* data, unsigned int length)
{
    if (!encoder)
        return;
    encoder->updateClientRandom(data, length);
    // Read only after the encoder has taken the new random, so the cached words belong to it.
    m_rc = encoder->getRC();
    m_rs = encoder->getRS();
    m_tk = encoder->getTK();
}

const char* CProjectorTRV10KeyExchange::GetPublicKey(CEncoder* encoder)
{
    return encoder ? encoder->getPublicKey() : nullptr;
}

const unsigned char* CProjectorTRV10KeyExchange::GetSignature(CEncoder* encoder)
{
    return encoder ? encoder->getSignature() : nullptr;
}

bool CProjectorTRV10KeyExchange::UpdateDEK(CEncoder* encoder, unsigned char* data, int length)
{
    // A failed decryption returns early and leaves the DEK cached earlier unchanged.
    if (!encoder || !encoder->decryptDEK(data, length))
        return false;
    // The encoder's key block is always 128 bytes long.
    if (const unsigned char* dek = encoder->getDEK())
        std::memcpy(m_dek, dek, kDEKSize);
    else
        std::memset(m_dek, 0, kDEKSize);
    return true;
}

/*
 * Makes the process-wide eight-byte session key once, derives its PN form from it, and hands out
 * copies and session encoders. initEncrypt must run before copyKey or copyPNKey, which otherwise
 * copy zeros. The PN form feeds each 16-bit word of the key through a shift-register transform
 * driven by constants from SessionCryptoConstants.
 */
#include "Engine/common/Encrypt.h"

#include <cstring>
#include <mutex>

#include "Engine/Mac/CommonMac/CEncoderAESZKCTR_Mac.h"
#include "Engine/Mac/CommonMac/CEncoderAES_Mac.h"
#include "Engine/common/SessionCryptoConstants.h"
#include "Engine/Mac/CommonMac/SessionCryptoProvider.h"

unsigned char Encrypt::sEnckeys[Encrypt::kKeySize] = {};
unsigned char Encrypt::sPNEnckeys[Encrypt::kKeySize] = {};

void Encrypt::initEncrypt()
{
    // Written once: encoders hand out pointers to these bytes and sessions
    // read them without a lock.
    static std::once_flag once;
    // The PN form is computed from the key, so the key must be generated first.
    std::call_once(once, [] {
        genPassword(sEnckeys);
        CreatePNEnckeys(sEnckeys, sPNEnckeys);
    });
}

void Encrypt::genPassword(unsigned char key[kKeySize])
{
    // A source that fails leaves zeros, which the rule below turns into a
    // valid key; the key travels in clear to the projector in any case.
    if (!session_crypto::CurrentCryptoProvider().randomBytes(key, kKeySize))
        std::memset(key, 0, kKeySize);
    bool allZero = true;
    for (int i = 0; i < kKeySize; ++i)
        allZero = allZero && key[i] == 0;
    if (allZero)
        key[0] = 1;
}

void Encrypt::CreatePNEnckeys(const unsigned char in[kKeySize], unsigned char out[kKeySize]) { pnenc(in, out); }

void Encrypt::pnenc(const unsigned char in[kKeySize], unsigned char out[kKeySize])
{
    for (int i = 0; i < kKeySize; i += 2) {
        // The words are little-endian: bytes 0x34, 0x12 form 0x1234, and the result's low byte is
        // written first.
        const unsigned short word = static_cast<unsigned short>(in[i] | (in[i + 1] << 8));
        const unsigned short result = pnMrndmake(word);
        out[i] = static_cast<unsigned char>(result & 0xFF);
        out[i + 1] = static_cast<unsigned char>(result >> 8);
    }
}

unsigned short Encrypt::pnMrndmake(unsigned short input)
{
    using namespace session_crypto;
    uint32_t length = 0;
    // Finds the shift at which the generator word drops to 1, which is the position of its top set
    // bit. lowMask then keeps that many low register bits for the feedback.
    for (uint32_t shift = 0; shift < 32; ++shift) {
        if ((kPnGeneratorWord >> shift) == 1) {
            length = shift;
            break;
        }
    }
    const uint32_t lowMask = length >= 32 ? 0xFFFFFFFFu : ((1u << length) - 1u);
    // The input's own low bits set the step count, plus a fixed offset, so different words run for
    // different lengths.
    const uint32_t steps = (input & ((1u << kPnStepCountBits) - 1u)) + kPnStepOffset;

    uint32_t reg = input;
    uint32_t accumulator = 0;
    // Each step appends the register's output bit to the accumulator, then shifts the register
    // left, feeding in the parity of its tapped bits.
    for (uint32_t step = 0; step < steps; ++step) {
        const uint32_t feedback = static_cast<uint32_t>(__builtin_parity(reg & kPnTapMask & lowMask));
        accumulator = (accumulator << 1) | ((reg >> kPnOutputBit) & 1u);
        reg = (reg << 1) | feedback;
    }
    // Only the last sixteen output bits are kept.
    return static_cast<unsigned short>(accumulator & 0xFFFF);
}

void Encrypt::copyKey(unsigned char out[kKeySize]) { std::memcpy(out, sEnckeys, kKeySize); }

void Encrypt::copyPNKey(unsigned char out[kKeySize]) { std::memcpy(out, sPNEnckeys, kKeySize); }

CEncoder* Encrypt::createAESEncoder(const unsigned char* key) { return new CEncoderAES_Mac(key); }

CEncoder* Encrypt::createAESZKCTREncoder(unsigned long long startValue, const unsigned char* message, int length)
{
    return new CEncoderAESZKCTR_Mac(startValue, message, length);
}

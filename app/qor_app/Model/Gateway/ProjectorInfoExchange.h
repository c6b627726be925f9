#pragma once
// The projector-information exchange on the control port (TCP 3629): a
// 34-byte "XCM/QR.net" request; the reply carries the serial number, whose
// first four characters are the model text.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

LUMORA_EXPORT std::array<uint8_t, 34> ProjectorInfoRequest();

// The state of one exchange: the model text ("Unknown." until a valid reply)
// and the handling of each received chunk.
class LUMORA_EXPORT ProjectorInfoReplyHandler {
public:
    static constexpr size_t kReplyOffset = 18;

    enum class Verdict { valid, invalid, unchanged };
    // Tests one chunk. A chunk that ends before the byte under test changes
    // nothing; an invalid one asks for the report.
    Verdict onData(const uint8_t* data, size_t size);
    const std::string& modelText() const { return m_modelText; }
    // The serial number of the last valid reply (empty before one).
    const std::string& serial() const { return m_serial; }

private:
    std::string m_modelText = "Unknown.";
    std::string m_serial;
};

struct LUMORA_EXPORT ProjectorInfoOutcome {
    std::string modelText;
    std::string serial;
    std::string ending;  // "done", "invalid", "error: …", "timeout"
};

// Runs the exchange on the calling thread: connect, send, close the sending
// side, read until the projector closes, an invalid chunk or the time-out
// (connect and reply together).
LUMORA_EXPORT ProjectorInfoOutcome RunProjectorInfoExchange(const std::string& address, int port,
                                                            std::chrono::milliseconds timeout, const Logger& logger);

} // namespace lumora::app

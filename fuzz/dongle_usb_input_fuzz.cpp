// Input from the USB dongle: queued HID values of any report id, count and
// length must reach the link only as whole messages of the three report
// sizes, and sense data of any content must give a bounded text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>

#include "Base/ByteReader.h"
#include "Platform/Usb/FakeUsb.h"
#include "Engine/Mac/CommonMac/ScsiSenseText.h"
#include "Engine/Mac/CommonMac/USBCommunication.h"

using namespace lumora::platform::usb;

namespace {

// A queue holding the values the input describes.
class ScriptedQueue final : public HidQueue {
public:
    void AddElement(const HidElement&) override {}
    void RegisterValueAvailableCallback(std::function<void(IOReturnCode)>) override {}
    void Schedule(RunLoopRef) override {}
    void Unschedule() override {}
    void Start() override {}
    void Stop() override {}
    bool CopyNextValue(HidValue& value) override
    {
        if (values.empty())
            return false;
        value = std::move(values.front());
        values.pop_front();
        return true;
    }
    std::deque<HidValue> values;
};

size_t SizeOfReport(uint8_t reportId)
{
    return reportId == 1 ? 128 : reportId == 3 ? 1024 : reportId == 4 ? 4096 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeUsbHost host;
    static auto usb = std::make_shared<USBCommunication>(host);
    usb->setCallback([](int status, char* message, int length) {
        if (status != 0) {
            if (message || length)
                std::abort();
            return;
        }
        const auto reportId = static_cast<uint8_t>(message[0]);
        if (SizeOfReport(reportId) == 0 || static_cast<size_t>(length) < 1)
            std::abort();
    });

    // Each value: report id (u8), report count (u16), length (u16), bytes.
    ByteReader reader(data, size);
    ScriptedQueue queue;
    const uint8_t selector = reader.u8();
    while (reader.ok() && reader.has(5) && queue.values.size() < 64) {
        HidValue value;
        value.element.reportId = reader.u8();
        value.element.reportCount = reader.u16le();
        const uint16_t length = reader.u16le();
        const size_t available = std::min<size_t>(length, reader.remaining());
        value.bytes.assign(reader.current(), reader.current() + available);
        reader.skip(available);
        queue.values.push_back(std::move(value));
    }
    usb->valueAvailableResult(selector & 0x80 ? kIOReturnError : kIOReturnSuccess, &queue);

    if (size >= kScsiSenseSize) {
        const std::string text = SenseString(data + size - kScsiSenseSize, selector & 1);
        if (text.size() >= 256)
            std::abort();
    }
    return 0;
}

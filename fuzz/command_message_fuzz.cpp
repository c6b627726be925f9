// Received command messages: the parser, the readers of every element kind
// and the serialisation of what was parsed must survive any bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/common/CEasyCommand.h"

namespace {

void ReadEveryKind(const uint8_t* data, uint32_t size)
{
    const VaskExtParam codec;
    for (uint32_t id = 0; id < 50; ++id) {
        CVaskExtParam parameter(id, codec, data, size);
        (void)parameter.GetExpectDataSize(codec);
    }
    VASK_ATTENDER_LIST attenders;
    codec.GetAttenderList(data, size, &attenders);
    VASK_FCN_PARAMS fcn;
    codec.GetFCNParam(data, size, &fcn, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const int length = static_cast<int>(size);
    std::unique_ptr<CEasyCommand> command(CEasyCommand::ParseReceivedCommand(data, length));
    if (command) {
        for (int i = 0; i < command->GetRecordNum(); ++i)
            (void)command->GetVaskRecord(i)->value;
        // What was parsed can be written again (sized first, then written).
        int total = 0;
        command->GetCreateCmdData(nullptr, &total);
        if (total > 0 && total < (1 << 22)) {
            std::vector<uint8_t> out(static_cast<size_t>(total));
            command->GetCreateCmdData(out.data(), &total);
        }
    }
    // The same bytes as one element value of every kind.
    ReadEveryKind(size ? data : nullptr, static_cast<uint32_t>(size));
    return 0;
}

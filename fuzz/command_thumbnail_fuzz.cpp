// Thumbnail blocks from other users: any sequence of block headers and
// bytes must be refused or placed inside the assembly buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/ByteReader.h"
#include "Engine/common/CUserInfoList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CUserInfoList list;
    list.SetMaxShareInformationSize(1u << 15); // small allocations; larger totals take the refusal path
    VASK_USER_ID sender;
    sender.name = L"peer";
    sender.uniqueID = 7;
    const VASK_USER_ID_LIST all = {sender};
    list.UpdateUserList(&all);

    ByteReader reader(data, size);
    for (int block = 0; block < 64 && reader.has(sizeof(e_u2u_command_free_data_param_thumbnail_data) + 2); ++block) {
        e_u2u_command_free_data_param_thumbnail_data header;
        header.nWidth = reader.u32le();
        header.nHeight = reader.u32le();
        header.info.nSequence = reader.u32le() & 0xF;
        header.info.nTotalSize = reader.u32le() & 0xFFFF;
        header.info.nBlockCount = reader.u32le() & 0xFF;
        header.info.nBlockNo = reader.u32le() & 0xFF;
        const size_t length = reader.u16le();
        const size_t available = length < reader.remaining() ? length : reader.remaining();
        std::vector<uint8_t> bytes(available + 1);
        reader.read(bytes.data(), available);
        list.RecvThumbnailData(&header, &sender, bytes.data(), static_cast<uint32_t>(available));
    }
    return 0;
}

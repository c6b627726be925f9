// The boundary records of projection control, written field by field and
// compared with the bytes of their layout tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/common/ProjectionControlRecords.h"
#include "support/Hex.h"

using lumora::test::FromHex;
using lumora::test::ToHex;

namespace {

// Copies size bytes from the object representation of record, starting at offset, so a test can
// compare one slice of a layout without writing the whole record out in hex.
template <typename Record>
std::vector<uint8_t> BytesOf(const Record& record, std::size_t offset, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return {bytes + offset, bytes + offset + size};
}

// The hex words are little-endian 32-bit fields: 16 is written 10000000, -1 is FFFFFFFF and
// 0x01020304 reads back as 04030201.
TEST(ProjectionControlRecords, ParameterRecord)
{
    TRVENGINE_PARAMINFO_COMMONDATA record{16, 19, -1, 0x01020304};
    EXPECT_EQ(ToHex(BytesOf(record, 0, 16)), ToHex(FromHex("10000000 13000000 FFFFFFFF 04030201")));
}

// wchar_t is 4 bytes here, as the 'p' at offset 12 shows, so the pass phrase runs to 268 and the
// entries start at 284; wszKeyword[15] then lands at 292 + 15 * 4 = 352, with nDisplayID after it.
TEST(ProjectionControlRecords, ConnectListWithOneProjector)
{
    _TRVENGINE_CONNECTPROJLIST list;
    std::memset(&list, 0, sizeof list);
    list.nSize = sizeof list;
    list.nConnectMode = 1;
    list.bQuickConnection = 1;
    list.wszPassPhrase[0] = L'p';
    list.bUsePassPhrase = 1;
    list.nApplicationKind = 3;
    list.bNoControlPad = 1;
    list.nCount = 1;
    list.Entries[0].nSize = sizeof(_TRVENGINE_CONNECTPROJ_ENTRY);
    list.Entries[0].nProjectorID = 7;
    list.Entries[0].wszKeyword[0] = L'K';
    list.Entries[0].wszKeyword[15] = L'Z';
    list.Entries[0].nDisplayID = 2;

    // The first word is nSize, so this also checks sizeof list: the 284-byte header plus one
    // 76-byte entry, 360.
    EXPECT_EQ(ToHex(BytesOf(list, 0, 16)), ToHex(FromHex("68010000 01000000 01000000 70000000")));
    EXPECT_EQ(ToHex(BytesOf(list, 268, 16)), ToHex(FromHex("01000000 03000000 01000000 01000000")));
    EXPECT_EQ(ToHex(BytesOf(list, 284, 12)), ToHex(FromHex("4C000000 07000000 4B000000")));
    EXPECT_EQ(ToHex(BytesOf(list, 352, 8)), ToHex(FromHex("5A000000 02000000")));
    EXPECT_EQ(ConnectProjListSize(3), 284u + 3 * 76);
}

// Each format entry is 20 bytes and they start at offset 8, so Formats[4] begins at 8 + 4 * 20 =
// 88 and the record is 8 + 5 * 20 = 108 bytes.
TEST(ProjectionControlRecords, MovieSendingSupport)
{
    _TRVENGINE_SUPPORT_MEDIAINFO info;
    std::memset(&info, 0, sizeof info);
    info.nSize = sizeof info;
    info.nProjectorID = 5;
    for (uint32_t format = 0; format < 5; ++format) {
        info.Formats[format].nSize = sizeof(_TRVENGINE_MEDIAFORMAT_ENTRY);
        info.Formats[format].nFormat = format;
    }
    info.Formats[4].nMaxBitRate = 2000000;
    info.Formats[4].nMaxHeight = 1080;
    info.Formats[4].nMaxWidth = 1920;
    EXPECT_EQ(ToHex(BytesOf(info, 0, 28)),
              ToHex(FromHex("6C000000 05000000 14000000 00000000 00000000 00000000 00000000")));
    EXPECT_EQ(ToHex(BytesOf(info, 88, 20)), ToHex(FromHex("14000000 04000000 80841E00 38040000 80070000")));
}

} // namespace

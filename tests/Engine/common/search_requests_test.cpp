// Search requests and placeholders, the analyses before and after a search,
// the USB-key paths, projectors announced by network names and by the
// dongle's pairing status, and the list mutex around notices.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Engine/common/ESSIDNameRSSI.h"
#include "Engine/common/RapidStartSsid.h"
#include "Engine/common/RapidStartSsidConstants.h"
#include "SearchManagerTestSupport.h"

// The case tables name only the leading fields of a request; the rest keep
// their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using lumora::test::EventRecorder;
using lumora::test::TestSearchManager;

namespace {

// The cases below use these short names for the find modes; the equality cases titled "5" and the
// "FindModeFive" tests run under kBoth.
constexpr int kManual = CVaskSearchManager::kFindModeManual;
constexpr int kEasy = CVaskSearchManager::kFindModeEasy;
constexpr int kUsbKey = CVaskSearchManager::kFindModeUsbKey;
constexpr int kBoth = CVaskSearchManager::kFindModeManualAndEasy;

// The two values differ only in their first byte and share the last three. The tests use this to
// tell a match on all six bytes from a match on the last three only.
const uint8_t kUniqueOui1[6] = {0x02, 0x4C, 0x55, 0x12, 0x34, 0x56};
const uint8_t kUniqueOui2[6] = {0x06, 0x4C, 0x55, 0x12, 0x34, 0x56};

// This subclass exposes two protected members of the test manager by reference. Through them,
// tests add USB-key entries to the analyzer and push requests straight into the stored vector,
// which skips the admission checks of AddSearchProjectorInfo. Changes made through either
// reference land in the manager's own state.
class Manager : public TestSearchManager {
public:
    CUsbKeyAnalyzer& Analyzer() { return m_cUsbKeyAnalyzer; }
    std::vector<_TRVENGINE_SEARCHPRJ_INFO*>& Requests() { return m_vecSearchInfo; }
};

// The fields are in brace order, so {L"PJ", L"", L"AP-1", -1, false, false, unique} sets name,
// address, SSID, id, pre-connect, update and unique in that order. An id of -1 is what the
// admission cases treat as "no id": {L"PJ"} in easy mode is refused with -5 as a request without
// SSID or id.
struct Req {
    std::wstring name;
    std::wstring address;
    std::wstring ssid;
    int id = -1;
    bool preConnect = false;
    bool update = false;
    const uint8_t* unique = nullptr;
    int connectMode = 0;
    std::wstring passPhrase;
    bool keep = false;
};

// Builds a request record from a Req. The whole record is zeroed first, because wmemcpy copies no
// terminator. Each text therefore ends correctly only while it is shorter than its array: 64 wide
// characters for the name, 46 for the address, 129 for the SSID and 64 for the pass phrase, as the
// layout test shows.
_TRVENGINE_SEARCHPRJ_INFO Make(const Req& r)
{
    _TRVENGINE_SEARCHPRJ_INFO info;
    std::memset(&info, 0, sizeof info);
    info.nSize = _TRVENGINE_SEARCHPRJ_INFO::kSize;
    std::wmemcpy(info.szProjectorName, r.name.data(), r.name.size());
    std::wmemcpy(info.szIPAddress, r.address.data(), r.address.size());
    std::wmemcpy(info.szSSID, r.ssid.data(), r.ssid.size());
    std::wmemcpy(info.szPassPhrase, r.passPhrase.data(), r.passPhrase.size());
    info.bKeepPassPhrase = r.keep;
    info.nProjectorID = r.id;
    // Zero would name the first USB-key entry (the USB-key test sets 0 and gets entry 0). Requests
    // therefore start at -1, and only the USB-key tests set a real index.
    info.nUsbKeyIndex = -1;
    info.bPreConnect = r.preConnect;
    info.bUpdate = r.update;
    info.nConnectMode = r.connectMode;
    // Without a unique value the six bytes stay zero, which the placeholder and equality cases
    // treat as "no unique information".
    if (r.unique)
        std::memcpy(info.ucUniqueInfo, r.unique, 6);
    return info;
}

// Each byte becomes one wide character by plain conversion, so the length is kept: a 32-byte
// network name gives 32 wide characters.
std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Creates a network name with the version 1.0 creator into a 33-byte buffer and returns exactly
// the reported number of bytes. If creation fails, the EXPECT records a failure and the length
// stays 0, so an empty string comes back. The status, OUI type, kind and sub-kind pass straight
// through; the 8 and 0 are fixed for every caller here.
std::string NameV10(const std::string& name, uint8_t status, uint8_t ouiType, const uint8_t* unique, int kind,
                    int subkind)
{
    char out[33] = {};
    uint32_t length = 0;
    EXPECT_EQ(0, rs_pub_create_rapid_start_ssid_r_v10(reinterpret_cast<const uint8_t*>(name.data()),
                                                      static_cast<uint32_t>(name.size()), status, ouiType, 8, 0,
                                                      unique, kind, subkind, out, &length));
    return std::string(out, length);
}

// Same pattern with the version 2.0 creator, which takes the unique bytes and the
// default-pass-phrase flag instead of status and kinds.
std::string NameV20(const std::string& name, const uint8_t* unique, bool defaultPassPhrase)
{
    char out[33] = {};
    uint32_t length = 0;
    EXPECT_EQ(0, rs_pub_create_rapid_start_ssid_r_v20(reinterpret_cast<const uint8_t*>(name.data()),
                                                      static_cast<uint32_t>(name.size()), unique, defaultPassPhrase,
                                                      out, &length));
    return std::string(out, length);
}

class SearchRequests : public ::testing::Test {
protected:
    // Sets the application type (3 unless given) and the find mode, then attaches the recorder.
    // Notices raised before Mode is called are not seen by the recorder.
    void Mode(int findMode, int applicationType = 3)
    {
        manager.SetMode(applicationType, findMode);
        events.Attach(manager);
    }
    // The request goes in by pointer because AddSearchProjectorInfo may write an id back into it.
    // That id is copied out only when the caller asks for it.
    int Add(const Req& r, int* id = nullptr)
    {
        auto request = Make(r);
        const int result = manager.AddSearchProjectorInfo(&request);
        if (id)
            *id = request.nProjectorID;
        return result;
    }
    // A linear scan of the current records; nullptr when no record has that id, which the callers
    // turn into a failed ASSERT_TRUE.
    _CProjectorInfo* ById(int id)
    {
        for (_CProjectorInfo* info : manager.Records())
            if (info->m_ProjectorID == id)
                return info;
        return nullptr;
    }

    Manager manager;
    EventRecorder events;
};

// ------------------------------------------------------------ request record

TEST(SearchRequestRecord, FieldsSitAtTheirOffsets)
{
    // Writes each field's value at its byte offset, little-endian, then copies the bytes over the
    // struct and checks every field reads back what was put there. Wide characters take four bytes
    // here: the name runs from 4 to 4+64*4=260, the address from 260 to 260+46*4=444, the SSID
    // from 444 to 444+129*4=960, and the pass phrase from 960 to 960+64*4=1216.
    std::vector<uint8_t> bytes(1272, 0);
    auto put32 = [&bytes](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put32(0, 1272);
    put32(4, 'N');
    put32(4 + 63 * 4, 'n');
    put32(260, '1');
    put32(260 + 45 * 4, '9');
    put32(444, 'S');
    put32(444 + 128 * 4, 's');
    put32(960, 'P');
    put32(960 + 63 * 4, 'p');
    // Single bytes follow the pass phrase: the keep flag at 1216 and the drive letter at 1217. The
    // index word then starts on the next four-byte boundary, 1220.
    bytes[1216] = 1;
    bytes[1217] = 'E';
    // 0xFFFFFFFE read back as -2 shows the USB-key index is a signed 32-bit field.
    put32(1220, 0xFFFFFFFE);
    // The unique bytes fill 1224 to 1229. Two flag bytes at 1230 and 1231 then bring the next
    // words back onto a four-byte boundary at 1232.
    for (int i = 0; i < 6; ++i)
        bytes[1224 + i] = static_cast<uint8_t>(0xA0 + i);
    bytes[1230] = 1;
    bytes[1231] = 1;
    put32(1232, 1);
    put32(1236, 1);
    put32(1240, 2);
    put32(1244, 42);
    put32(1248, 0x55AA55AA);
    put32(1252, 1);
    // Everything after 1257 stays zero, so the placeholder pointer must read back as null.
    bytes[1256] = 1;
    bytes[1257] = 1;

    _TRVENGINE_SEARCHPRJ_INFO r;
    // The buffer is as long as the size word states, 1272 bytes, and the copy takes sizeof r bytes
    // from it.
    std::memcpy(&r, bytes.data(), sizeof r);
    // Widening every field to int64_t lets bools, characters, words and the pointer share one
    // table. The field name is streamed on failure so the failing offset is named.
    struct Row {
        const char* field;
        int64_t actual;
        int64_t expected;
    };
    const Row rows[] = {
        {"size", r.nSize, 1272},
        {"name first", r.szProjectorName[0], 'N'},
        {"name last", r.szProjectorName[63], 'n'},
        {"address first", r.szIPAddress[0], '1'},
        {"address last", r.szIPAddress[45], '9'},
        {"ssid first", r.szSSID[0], 'S'},
        {"ssid last", r.szSSID[128], 's'},
        {"pass phrase first", r.szPassPhrase[0], 'P'},
        {"pass phrase last", r.szPassPhrase[63], 'p'},
        {"keep pass phrase", r.bKeepPassPhrase, 1},
        {"drive letter", r.cUsbKeyDrive, 'E'},
        {"usb-key index", r.nUsbKeyIndex, -2},
        {"unique first", r.ucUniqueInfo[0], 0xA0},
        {"unique last", r.ucUniqueInfo[5], 0xA5},
        {"projector information", r.bRapidStartSSID, 1},
        {"partial unique", r.bPartialUniqueInfo, 1},
        {"projector information word", r.nRapidStartSSID, 1},
        {"access point", r.nAccessPoint, 1},
        {"security type", r.nSecurityType, 2},
        {"projector id", r.nProjectorID, 42},
        {"reserved", r.nReserved, 0x55AA55AA},
        {"connect mode", r.nConnectMode, 1},
        {"pre-connect", r.bPreConnect, 1},
        {"update", r.bUpdate, 1},
        {"placeholder", reinterpret_cast<intptr_t>(r.pPlaceholder), 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.field;
}

// ------------------------------------------------------------------ admission

TEST_F(SearchRequests, AdmissionByFindMode)
{
    // Boundary pair: in easy mode a 33-character SSID is refused with -5 while 32 characters are
    // stored.
    const std::wstring ssid32(32, L'x');
    const std::wstring ssid33(33, L'x');
    struct Step {
        Req request;
        int result;
        // -4 is handled in the loop below and expects the id of the record that the before hook
        // added.
        int id; // expected id written back; -2: the id of the last placeholder made; -3: unchecked
    };
    // before runs on the fresh manager ahead of the steps, for example to add a known record.
    // records is the expected size of the record list after the steps, and stored is the expected
    // number of stored requests.
    struct Case {
        const char* title;
        int mode;
        std::function<void(Manager&)> before;
        std::vector<Step> steps;
        size_t records;
        size_t stored;
    };
    // The first three bytes are zero, so this value is the partial form that the placeholder and
    // equality rules treat apart from a full one.
    const uint8_t unique[6] = {0, 0, 0, 1, 2, 3};
    // Results as traced: 0 admits the request; -5 refuses a malformed one; -204 refuses one equal
    // to a stored request or known record; -203 refuses, in easy mode, any other form once an
    // SSID-only request is stored. For example, in "both: two requests for one address" the first
    // step makes a placeholder and the second is refused but still gets that placeholder's id.
    const Case cases[] = {
        {"easy: SSID only, then name and SSID, then by id", kEasy, nullptr,
         {{{L"", L"", L"AP-1"}, 0, -1},
          {{L"PJ", L"", L"AP-2"}, -203, -1},
          {{L"", L"", L"", 0}, -203, 0}},
         0, 1},
        {"easy: name and SSID makes a placeholder with its id", kEasy, nullptr,
         {{{L"PJ", L"", L"AP-1", -1, false, false, unique}, 0, -2}},
         1, 1},
        {"easy: a request without SSID or id", kEasy, nullptr, {{{L"PJ"}, -5, -1}}, 0, 0},
        {"easy: 33 SSID characters are refused, 32 taken", kEasy, nullptr,
         {{{L"", L"", ssid33}, -5, -1}, {{L"", L"", ssid32}, 0, -1}}, 0, 1},
        {"update with a 33-character SSID is refused", kManual, nullptr,
         {{{L"PJ", L"", ssid33, 0, false, true}, -5, 0}}, 0, 0},
        {"both: two requests for one address", kBoth, nullptr,
         {{{L"", L"192.0.2.10"}, 0, -2}, {{L"", L"192.0.2.10"}, -204, -2}},
         1, 1},
        {"manual: equal to a known record", kManual,
         [](Manager& m) { m.AddRecord(L"PJ", "192.0.2.20"); },
         {{{L"PJ", L"192.0.2.20"}, -204, -4}},
         1, 0},
        {"manual: update for an unknown id", kManual, nullptr,
         {{{L"PJ", L"192.0.2.30", L"", 77, false, true}, 0, 77}}, 0, 0},
        {"manual: pre-connect while requests are stored", kManual, nullptr,
         {{{L"PJ", L"192.0.2.31"}, 0, -2}, {{L"", L"", L"", 3, true}, -204, 3}},
         1, 1},
        {"manual: pre-connect alone is stored without placeholder", kManual, nullptr,
         {{{L"", L"", L"", 3, true}, 0, 3}}, 0, 1},
        {"manual: neither name nor address", kManual, nullptr, {{{L"", L"not an address"}, -5, -1}}, 0, 0},
        {"manual: by id is stored without placeholder", kManual, nullptr,
         {{{L"", L"", L"", 5}, 0, 5}, {{L"", L"", L"", 5}, -204, 5}}, 0, 1},
        {"both: by id gets an empty placeholder", kBoth, nullptr, {{{L"", L"", L"", 5}, 0, -2}}, 1, 1},
        {"usb key: stored without placeholder", kUsbKey, nullptr, {{{L"PJ", L"192.0.2.40"}, 0, -1}}, 0, 1},
    };
    // Each case gets its own manager, so stored requests and records never carry from one case
    // into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Manager m;
        m.SetMode(3, c.mode);
        if (c.before)
            c.before(m);
        // lastPlaceholder changes only after a successful step whose newest record has the search
        // status. A later refused step, like the -204 one in "both", is therefore compared with
        // the placeholder the earlier step made.
        int lastPlaceholder = -100;
        for (const Step& step : c.steps) {
            auto request = Make(step.request);
            EXPECT_EQ(m.AddSearchProjectorInfo(&request), step.result);
            if (!m.Records().empty() && m.Records().back()->m_nStatus == kProjectorStatusSearch && step.result == 0)
                lastPlaceholder = m.Records().back()->m_ProjectorID;
            if (step.id == -2) {
                EXPECT_EQ(request.nProjectorID, lastPlaceholder);
            } else if (step.id == -4) {
                EXPECT_EQ(request.nProjectorID, m.Records().front()->m_ProjectorID);
            } else if (step.id != -3) {
                EXPECT_EQ(request.nProjectorID, step.id);
            }
        }
        // The counts are checked after all steps, so a refused step must leave both the record
        // list and the stored requests as they were.
        EXPECT_EQ(m.Records().size(), c.records);
        EXPECT_EQ(static_cast<size_t>(m.GetSearchInfoCount()), c.stored);
    }
}

TEST_F(SearchRequests, RefusalsBeforeAnyData)
{
    // A null request is refused with -5 while a find mode is set. After the mode is set to -1,
    // both adding and deleting return -9, the delete even with a null argument.
    Mode(kManual);
    EXPECT_EQ(manager.AddSearchProjectorInfo(nullptr), -5);
    manager.SetMode(3, -1);
    Req r{L"PJ", L"192.0.2.1"};
    EXPECT_EQ(Add(r), -9);
    EXPECT_EQ(manager.DeleteSearchProjectorInfo(nullptr), -9);
}

TEST_F(SearchRequests, EqualStoredRequestWhosePlaceholderLeftKeepsTheCallersId)
{
    // Deleting the placeholder record clears the stored request's pointer to it. A second equal
    // request is still refused with -204, but its id stays at the caller's -1, because the stored
    // copy has neither an id nor a placeholder to lend (see UpdateProjectorID below).
    Mode(kManual);
    int id = -1;
    ASSERT_EQ(Add({L"PJ", L"192.0.2.50"}, &id), 0);
    ASSERT_GE(id, 0);
    ASSERT_EQ(manager.DeleteProjectorInfo(id), 0);
    // The stored copy no longer points at the freed record.
    EXPECT_EQ(manager.GetSearchInfo(0)->pPlaceholder, nullptr);
    int again = -1;
    EXPECT_EQ(Add({L"PJ", L"192.0.2.50"}, &again), -204);
    EXPECT_EQ(again, -1);
}

TEST_F(SearchRequests, UpdateRequestBringsTheRecordUpToDate)
{
    // An update request names an existing record by id. The address and unique bytes it carries
    // replace the record's, while its empty name leaves the old name and the id stays as it was.
    Mode(kManual);
    int id = -1;
    ASSERT_EQ(Add({L"PJ", L"192.0.2.60"}, &id), 0);
    Req update{L"", L"192.0.2.61", L"", id, false, true, kUniqueOui1};
    ASSERT_EQ(Add(update), 0);
    _CProjectorInfo* record = ById(id);
    ASSERT_TRUE(record);
    EXPECT_STREQ(record->m_szProjectorName, L"PJ"); // an empty name leaves the name
    EXPECT_STREQ(record->m_cProjectorIPAddr.GetWString(), L"192.0.2.61");
    EXPECT_EQ(0, std::memcmp(record->m_ucUniqueInfo, kUniqueOui1, 6));
    EXPECT_EQ(record->m_ProjectorID, id);
}

TEST_F(SearchRequests, DeleteKeepsOnlyEqualRequestsAndNullDeletesAll)
{
    // Passing a request to DeleteSearchProjectorInfo removes every stored request not equal to it,
    // so only PJ-2 remains. Passing null removes them all, after which GetSearchInfo(0) is out of
    // range and returns nullptr.
    Mode(kManual);
    ASSERT_EQ(Add({L"PJ-1", L"192.0.2.1"}), 0);
    ASSERT_EQ(Add({L"PJ-2", L"192.0.2.2"}), 0);
    auto keep = Make({L"PJ-2", L"192.0.2.2"});
    EXPECT_EQ(manager.DeleteSearchProjectorInfo(&keep), 0);
    ASSERT_EQ(manager.GetSearchInfoCount(), 1);
    EXPECT_STREQ(manager.GetSearchInfo(0)->szProjectorName, L"PJ-2");
    EXPECT_EQ(manager.DeleteSearchProjectorInfo(nullptr), 0);
    EXPECT_EQ(manager.GetSearchInfoCount(), 0);
    EXPECT_EQ(manager.GetSearchInfo(0), nullptr);
}

TEST_F(SearchRequests, DataKinds)
{
    struct Case {
        int mode;
        std::vector<Req> requests;
        int easy;
        int manual;
    };
    // Each row adds its requests under the given mode and compares the kind codes the three
    // getters return. An empty list gives 0 and 0, and in every row the combined getter returns
    // the same code as the manual one.
    const Case cases[] = {
        {kEasy, {}, 0, 0},
        {kEasy, {{L"", L"", L"AP"}}, 1, 0},
        {kEasy, {{L"PJ", L"", L"AP"}}, 2, 4},
        {kEasy, {{L"", L"", L"", 4}}, 3, 3},
        {kManual, {{L"", L"192.0.2.1"}}, 1, 4},
        {kManual, {{L"", L"", L"", 4, true}}, 3, 3},
    };
    for (const Case& c : cases) {
        Manager m;
        m.SetMode(3, c.mode);
        for (const Req& r : c.requests) {
            auto request = Make(r);
            ASSERT_EQ(m.AddSearchProjectorInfo(&request), 0);
        }
        EXPECT_EQ(m.GetEasySearchDataKind(), c.easy);
        EXPECT_EQ(m.GetManualSearchDataKind(), c.manual);
        EXPECT_EQ(m.GetManualAndEasySearchDataKind(), c.manual);
    }
}

// --------------------------------------------------------------- placeholders

TEST_F(SearchRequests, PlaceholderForms)
{
    // An easy request with name and SSID yields a placeholder that carries the SSID and the unique
    // bytes, has no reply flags yet, and has type and status 9.
    Mode(kEasy);
    int id = -1;
    ASSERT_EQ(Add({L"PJ", L"", L"AP-1", -1, false, false, kUniqueOui1}, &id), 0);
    _CProjectorInfo* easy = ById(id);
    ASSERT_TRUE(easy);
    EXPECT_EQ(easy->m_nProjectorType, 9u);
    EXPECT_EQ(easy->m_nStatus, 9u);
    EXPECT_STREQ(easy->m_szSSID, L"AP-1");
    EXPECT_EQ(0, std::memcmp(easy->m_ucUniqueInfo, kUniqueOui1, 6));
    EXPECT_EQ(easy->m_nFunctionFlags, 1u);
    EXPECT_EQ(easy->m_ullReplyFlags, 0u);
    // The id was computed while the unique information was still zero.
    _CProjectorInfo zeroed;
    // Copy then zeroing the unique bytes rebuilds the record as it was before the unique
    // information went in. Only that copy reproduces the id, so the id depends on the unique
    // bytes.
    zeroed.Copy(easy);
    std::memset(zeroed.m_ucUniqueInfo, 0, 6);
    EXPECT_EQ(manager.MakeProjectorID(&zeroed), id);
    EXPECT_NE(manager.MakeProjectorID(easy), id);

    // A manual request with the same unique bytes gives a placeholder that keeps the address but
    // takes neither an SSID nor the unique information.
    Manager manual;
    manual.SetMode(3, kManual);
    auto request = Make({L"PJ", L"192.0.2.7", L"", -1, false, false, kUniqueOui1});
    ASSERT_EQ(manual.AddSearchProjectorInfo(&request), 0);
    _CProjectorInfo* record = manual.Records().front();
    EXPECT_EQ(record->m_nProjectorType, 9u);
    EXPECT_EQ(record->m_nStatus, 9u);
    EXPECT_STREQ(record->m_cProjectorIPAddr.GetWString(), L"192.0.2.7");
    EXPECT_EQ(record->m_szSSID[0], 0);
    uint8_t none[6] = {};
    EXPECT_EQ(0, std::memcmp(record->m_ucUniqueInfo, none, 6)); // manual form: no unique information
}

TEST_F(SearchRequests, FindModeFiveViews)
{
    // Under kBoth a placeholder fills both network views. The top-level fields mirror only the
    // view that SetUsbKeyModeEasy selects: the address is valid only with the manual view, and the
    // SSID is set only with the easy view.
    for (bool usbEasy : {false, true}) {
        SCOPED_TRACE(usbEasy ? "easy view selected" : "manual view selected");
        Manager m;
        m.SetMode(3, kBoth);
        m.SetUsbKeyModeEasy(usbEasy);
        _CProjectorInfo record;
        CIPAddress address("192.0.2.8", 0);
        m.SetDummyProjectorInfo(&record, L"PJ", L"AP-8", &address, nullptr, false);
        EXPECT_STREQ(record.m_stManualNetworkInfo.m_cProjectorIPAddr.GetWString(), L"192.0.2.8");
        EXPECT_STREQ(record.m_stEasyNetworkInfo.m_szSSID, L"AP-8");
        EXPECT_EQ(record.m_stManualNetworkInfo.m_nStatus, 9u);
        EXPECT_EQ(record.m_stEasyNetworkInfo.m_nStatus, 9u);
        EXPECT_EQ(record.m_cProjectorIPAddr.IsValid(), !usbEasy);
        EXPECT_STREQ(record.m_szSSID, usbEasy ? L"AP-8" : L"");
        // An update with the SSID the easy view already has does not take it again.
        std::wmemset(record.m_szSSID, 0, 33);
        // update=true with the SSID the easy view already holds: the cleared top-level SSID is not
        // filled again, as the comment above states.
        m.SetDummyProjectorInfo(&record, L"", L"AP-8", nullptr, nullptr, true);
        EXPECT_STREQ(record.m_szSSID, L"");
    }
}

TEST_F(SearchRequests, PlaceholderUpdateTakesOnlyWhatDiffers)
{
    const uint8_t zero[6] = {};
    const uint8_t half[6] = {0, 0, 0, 0x12, 0x34, 0x56};
    const uint8_t otherHalf[6] = {0, 0, 0, 0x12, 0x34, 0x57};
    struct Case {
        const char* title;
        const uint8_t* current;
        const uint8_t* incoming;  // null: the update carries none
        const uint8_t* expected;
    };
    // The rules as traced: no unique in the update clears it; a partial value whose last three
    // bytes match the current full value keeps the full value; a partial value with other last
    // bytes, or a full value differing anywhere, replaces the current value as given.
    const Case cases[] = {
        {"none given clears", kUniqueOui1, nullptr, zero},
        {"zero over zero", zero, zero, zero},
        {"full replaces zero", zero, kUniqueOui1, kUniqueOui1},
        {"half over full with the same last half", kUniqueOui1, half, kUniqueOui1},
        {"half over full with another last half", kUniqueOui1, otherHalf, otherHalf},
        {"full over full differing in the first half", kUniqueOui1, kUniqueOui2, kUniqueOui2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Manager m;
        m.SetMode(3, kEasy);
        _CProjectorInfo record;
        m.SetDummyProjectorInfo(&record, L"PJ", L"AP-1", nullptr, c.current, false);
        // The id is read before the update so the check below can show the update kept it.
        const int id = record.m_ProjectorID;
        m.SetDummyProjectorInfo(&record, L"", L"AP-1", nullptr, c.incoming, true);
        EXPECT_EQ(0, std::memcmp(record.m_ucUniqueInfo, c.expected, 6));
        // An update keeps the name it is not given, the status and the id.
        EXPECT_STREQ(record.m_szProjectorName, L"PJ");
        EXPECT_EQ(record.m_nStatus, 9u);
        EXPECT_EQ(record.m_ProjectorID, id);
    }
}

TEST_F(SearchRequests, FindModeFiveUpdateReadsTheNameAgainOnlyWhenSomethingChanged)
{
    Manager m;
    m.SetMode(3, kBoth);
    m.SetUsbKeyModeEasy(true);
    // A v1.0 name that carries this projector's name and kUniqueOui1, so the first placeholder
    // call can decode it and set both announced flags and connect type 1.
    const std::wstring ssid = Wide(NameV10("PJ1", 0x0A, 1, kUniqueOui1, 1, 2));
    _CProjectorInfo record;
    m.SetDummyProjectorInfo(&record, L"PJ1", ssid.c_str(), nullptr, kUniqueOui1, false);
    ASSERT_TRUE(record.m_bRapidStartSSID);
    ASSERT_TRUE(record.m_stEasyNetworkInfo.m_bRapidStartSSID);
    EXPECT_EQ(record.m_nConnectType, 1u);

    // Only the top-level flag is cleared. An update with identical inputs leaves it cleared, which
    // shows nothing was decoded again.
    record.m_bRapidStartSSID = false;
    m.SetDummyProjectorInfo(&record, L"PJ1", ssid.c_str(), nullptr, kUniqueOui1, true);
    EXPECT_FALSE(record.m_bRapidStartSSID);
    EXPECT_TRUE(record.m_stEasyNetworkInfo.m_bRapidStartSSID);

    // Other unique information than the name carries: no longer announced.
    m.SetDummyProjectorInfo(&record, L"PJ1", ssid.c_str(), nullptr, kUniqueOui2, true);
    EXPECT_FALSE(record.m_stEasyNetworkInfo.m_bRapidStartSSID);

    // The unique bytes go back to the ones the name carries, so the name is decoded again: both
    // flags and the fixed address return. Connect type was zeroed first to show that a re-decode
    // does not set it again.
    record.m_nConnectType = 0;
    m.SetDummyProjectorInfo(&record, L"PJ1", ssid.c_str(), nullptr, kUniqueOui1, true);
    EXPECT_TRUE(record.m_bRapidStartSSID);
    EXPECT_TRUE(record.m_stEasyNetworkInfo.m_bRapidStartSSID);
    EXPECT_STREQ(record.m_cProjectorIPAddr.GetWString(), L"192.168.88.1");
    // Only a new placeholder is marked as reached through its network name.
    EXPECT_EQ(record.m_nConnectType, 0u);
}

TEST_F(SearchRequests, PlaceholderFromANameCarryingProjectorInformation)
{
    struct Case {
        const char* title;
        uint8_t status;
        uint32_t type;
        bool accessPoint;
    };
    // Each row gives the status byte passed to the name creator and the projector type and
    // access-point flag the placeholder should get from decoding it. Only the third row's status
    // yields type 383.
    const Case cases[] = {
        {"access point, secured", 0x0A, 9, true},
        {"ad hoc, open", 0x00, 9, false},
        {"ad hoc, secured", 0x02, 383, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Manager m;
        m.SetMode(3, kEasy);
        const std::wstring ssid = Wide(NameV10("PJ1", c.status, 1, kUniqueOui1, 1, 2));
        auto request = Make({L"PJ1", L"", ssid, -1, false, false, kUniqueOui1});
        // Because the SSID decodes, the placeholder gets status 1 rather than 9, connect type 1,
        // function flags 7 and the fixed address and mask, unlike the plain easy placeholder in
        // PlaceholderForms.
        ASSERT_EQ(m.AddSearchProjectorInfo(&request), 0);
        _CProjectorInfo* record = m.Records().front();
        EXPECT_EQ(record->m_nStatus, 1u);
        EXPECT_EQ(record->m_nProjectorType, c.type);
        EXPECT_TRUE(record->m_bRapidStartSSID);
        EXPECT_EQ(record->m_bAccessPoint, c.accessPoint);
        EXPECT_EQ(record->m_nConnectType, 1u);
        EXPECT_EQ(record->m_nFunctionFlags, 7u);
        EXPECT_STREQ(record->m_cProjectorIPAddr.GetWString(), L"192.168.88.1");
        EXPECT_STREQ(record->m_cProjectorSubnetMask.GetWString(), L"255.255.255.0");
    }
}

// ------------------------------------------------------------------ equality

TEST_F(SearchRequests, EqualityByFindMode)
{
    const uint8_t zero[6] = {};
    const uint8_t partA[6] = {0, 0, 0, 1, 2, 3};
    const uint8_t fullA[6] = {9, 9, 9, 1, 2, 3};
    const uint8_t fullB[6] = {8, 8, 8, 1, 2, 3};
    struct Case {
        const char* title;
        int mode;
        const wchar_t* ssidA;
        const wchar_t* nameA;
        const char* addressA;
        const uint8_t* uniqueA;
        const wchar_t* ssidB;
        const wchar_t* nameB;
        const char* addressB;
        const uint8_t* uniqueB;
        bool shortUnique;
        bool equal;
    };
    // As traced, under kBoth: with a unique on A, six bytes must match, or the last three when A's
    // is partial; with none on A, A's address decides, and an unnamed A compares addresses. In
    // easy mode the SSIDs must match and an unnamed B passes the name check. A partial unique
    // there matches only when shortUnique is on. In manual mode the name and address present on A
    // must both be matched by B.
    const Case cases[] = {
        {"5: other names", kBoth, L"", L"A", nullptr, fullA, L"", L"B", nullptr, fullA, false, false},
        {"5: six bytes", kBoth, L"", L"A", nullptr, fullA, L"", L"A", nullptr, fullA, false, true},
        {"5: six bytes differ", kBoth, L"", L"A", nullptr, fullA, L"", L"A", nullptr, fullB, false, false},
        {"5: last three with a partial one", kBoth, L"", L"A", nullptr, partA, L"", L"A", nullptr, fullB, false, true},
        {"5: no unique, an address", kBoth, L"", L"A", "192.0.2.1", zero, L"", L"A", nullptr, fullA, false, true},
        {"5: no unique, no address", kBoth, L"", L"A", nullptr, zero, L"", L"A", nullptr, fullA, false, false},
        {"5: unnamed, same address", kBoth, L"", L"", "192.0.2.1", zero, L"", L"B", "192.0.2.1", zero, false, true},
        {"5: unnamed, B without address", kBoth, L"", L"", "192.0.2.1", zero, L"", L"", nullptr, zero, false, false},
        {"easy: other SSID", kEasy, L"X", L"A", nullptr, zero, L"Y", L"A", nullptr, zero, false, false},
        {"easy: B unnamed", kEasy, L"X", L"A", nullptr, fullA, L"X", L"", nullptr, fullB, false, true},
        {"easy: other names", kEasy, L"X", L"A", nullptr, zero, L"X", L"B", nullptr, zero, false, false},
        {"easy: A without unique", kEasy, L"X", L"A", nullptr, zero, L"X", L"A", nullptr, fullB, false, true},
        {"easy: six bytes", kEasy, L"X", L"A", nullptr, fullA, L"X", L"A", nullptr, fullB, false, false},
        {"easy: partial, short off", kEasy, L"X", L"A", nullptr, partA, L"X", L"A", nullptr, fullB, false, false},
        {"easy: partial, short on", kEasy, L"X", L"A", nullptr, partA, L"X", L"A", nullptr, fullB, true, true},
        {"manual: name and address", kManual, L"", L"A", "192.0.2.1", zero, L"", L"A", "192.0.2.1", zero, false, true},
        {"manual: other address", kManual, L"", L"A", "192.0.2.2", zero, L"", L"A", "192.0.2.1", zero, false, false},
        {"manual: A lacks address", kManual, L"", L"A", nullptr, zero, L"", L"A", "192.0.2.1", zero, false, false},
        {"manual: names only", kManual, L"", L"A", nullptr, zero, L"", L"A", nullptr, zero, false, true},
        {"manual: B name only, A has address", kManual, L"", L"A", "192.0.2.1", zero, L"", L"A", nullptr, zero, false,
         false},
        {"manual: addresses only", kManual, L"", L"", "192.0.2.1", zero, L"", L"", "192.0.2.1", zero, false, true},
        {"manual: B unnamed, A named", kManual, L"", L"A", "192.0.2.1", zero, L"", L"", "192.0.2.1", zero, false,
         false},
    };
    for (const Case& c : cases) {
        Manager m;
        m.SetMode(3, c.mode);
        // A null address leaves the default-constructed CIPAddress, which these cases treat as no
        // address.
        CIPAddress a;
        CIPAddress b;
        if (c.addressA)
            a.SetAddr(c.addressA);
        if (c.addressB)
            b.SetAddr(c.addressB);
        EXPECT_EQ(m.IsEqualSearchInfo(c.ssidA, c.nameA, a, c.uniqueA, c.ssidB, c.nameB, b, c.uniqueB, c.shortUnique),
                  c.equal)
            << c.title;
    }
}

TEST(SearchRequestIds, UpdateProjectorID)
{
    // A stored id that is not -1 wins over the placeholder's (4, not 12). With stored id -1 the
    // placeholder's id is taken (12). With neither, the request keeps its -1.
    _CProjectorInfo placeholder;
    placeholder.m_ProjectorID = 12;
    auto request = Make({L"PJ"});
    auto stored = Make({L"PJ"});
    stored.nProjectorID = 4;
    stored.pPlaceholder = &placeholder;
    UpdateProjectorID(&request, &stored);
    EXPECT_EQ(request.nProjectorID, 4);

    request.nProjectorID = -1;
    stored.nProjectorID = -1;
    UpdateProjectorID(&request, &stored);
    EXPECT_EQ(request.nProjectorID, 12);

    request.nProjectorID = -1;
    stored.pPlaceholder = nullptr;
    UpdateProjectorID(&request, &stored);
    EXPECT_EQ(request.nProjectorID, -1);
}

// ------------------------------------------------------------------ analyses

TEST_F(SearchRequests, EasyAnalysis)
{
    // The known record's SSID reaches the list only through the pre-connect request that names its
    // id.
    Mode(kEasy);
    _CProjectorInfo* known = manager.AddRecord(L"KNOWN", nullptr);
    std::wcscpy(known->m_szSSID, L"AP-K");
    // Two requests for one SSID and a pre-connect request, stored as they
    // would not be admitted together.
    ASSERT_EQ(Add({L"", L"", L"AP-1"}), 0);
    // An equal request is refused on admission, so the duplicates and the SSID-less request below
    // are pushed straight into the stored vector to reach the analysis.
    ASSERT_EQ(Add({L"", L"", L"AP-1", -1, false, false, kUniqueOui1}), -204);
    // Inserted at the front so the pre-connect request comes first; its SSID AP-K then heads the
    // list, and its pass phrase and keep flag become the outputs.
    manager.Requests().insert(manager.Requests().begin(), new _TRVENGINE_SEARCHPRJ_INFO(Make(
        {L"", L"", L"", known->m_ProjectorID, true, false, nullptr, 0, L"secret", true})));
    manager.Requests().push_back(new _TRVENGINE_SEARCHPRJ_INFO(Make({L"", L"", L"AP-1"})));
    manager.Requests().push_back(new _TRVENGINE_SEARCHPRJ_INFO(Make({L"NOSSID"})));
    events.Take();

    wchar_t pass[64] = {};
    bool keep = false;
    // Traced result: AP-K, then AP-1 once although two stored requests name it, and nothing for
    // NOSSID. Index 2 is past the end and gives nullptr.
    ASSERT_TRUE(manager.AnalysisEasySearchInfo(pass, &keep));
    ASSERT_EQ(manager.GetSearchEssidCount(), 2);
    EXPECT_STREQ(manager.GetSearchEssidInfo(0), L"AP-K");
    EXPECT_STREQ(manager.GetSearchEssidInfo(1), L"AP-1");
    EXPECT_EQ(manager.GetSearchEssidInfo(2), nullptr);
    EXPECT_STREQ(pass, L"secret");
    EXPECT_TRUE(keep);
    EXPECT_TRUE(known->m_bPreSearchTarget);
}

TEST_F(SearchRequests, PlaceholderIsAnnouncedOnce)
{
    // The first analysis announces the placeholder with one found notice and one list-updated
    // notice, then clears the stored pointer. The second analysis therefore has nothing to
    // announce.
    Mode(kManual);
    int id = -1;
    ASSERT_EQ(Add({L"PJ", L"192.0.2.70"}, &id), 0);
    events.Take();
    ASSERT_TRUE(manager.AnalysisManualSearchInfo());
    auto first = events.Take();
    EXPECT_EQ(EventRecorder::Count(first, CVaskSearchManager::kSearchEventFound), 1);
    EXPECT_EQ(EventRecorder::Count(first, CVaskSearchManager::kSearchEventListUpdated), 1);
    EXPECT_EQ(manager.GetSearchInfo(0)->pPlaceholder, nullptr);
    ASSERT_TRUE(manager.AnalysisManualSearchInfo());
    EXPECT_TRUE(events.Take().empty());
}

TEST_F(SearchRequests, ManualAndEasyAnalysis)
{
    Mode(kBoth);
    _CProjectorInfo* known = manager.AddRecord(L"KNOWN", "192.0.2.80");
    std::wcscpy(known->m_stEasyNetworkInfo.m_szSSID, L"AP-EASY");

    // Without a pre-connect request the output keeps its value.
    ASSERT_EQ(Add({L"PJ", L"192.0.2.81", L"AP-2"}), 0);
    bool through = true;
    wchar_t pass[64] = {};
    bool keep = false;
    ASSERT_TRUE(manager.AnalysisManualAndEasySearchInfo(&through, pass, &keep));
    EXPECT_TRUE(through);
    ASSERT_EQ(manager.GetSearchEssidCount(), 1);
    EXPECT_STREQ(manager.GetSearchEssidInfo(0), L"AP-2");

    // ClearSearchInfoList(nullptr) empties the stored requests. The pre-connect request below
    // names the known record by id with connect mode 1.
    manager.ClearSearchInfoList(nullptr);
    manager.Requests().push_back(new _TRVENGINE_SEARCHPRJ_INFO(
        Make({L"", L"", L"", known->m_ProjectorID, true, false, nullptr, 1, L"pw", false})));
    // Starting from false shows this time the analysis writes true. The SSID now comes from the
    // known record's easy view, not the request, and the pass phrase from the request.
    through = false;
    ASSERT_TRUE(manager.AnalysisManualAndEasySearchInfo(&through, pass, &keep));
    EXPECT_TRUE(through);
    EXPECT_TRUE(known->m_bPreSearchTarget);
    ASSERT_EQ(manager.GetSearchEssidCount(), 1);
    EXPECT_STREQ(manager.GetSearchEssidInfo(0), L"AP-EASY");
    EXPECT_STREQ(pass, L"pw");
}

TEST_F(SearchRequests, EasyUpdateListFromAllRecords)
{
    // Four records give two entries: the two AP-A records collapse into one, and the two records
    // without an SSID give a single empty string at index 1.
    Mode(kEasy);
    std::wcscpy(manager.AddRecord(L"A", nullptr)->m_szSSID, L"AP-A");
    std::wcscpy(manager.AddRecord(L"B", nullptr)->m_szSSID, L"AP-A");
    manager.AddRecord(L"C", nullptr);
    manager.AddRecord(L"D", nullptr);
    ASSERT_TRUE(manager.CreateEasySearchUpdateList());
    ASSERT_EQ(manager.GetSearchEssidCount(), 2);
    EXPECT_STREQ(manager.GetSearchEssidInfo(1), L"");
}

TEST_F(SearchRequests, AftertreatmentOutsideFindModeFive)
{
    struct Case {
        const char* title;
        bool preSearch, cancelled, target, rapid, ssidNotFound, found;
        uint32_t status;
        uint32_t after;
    };
    // Status reaches 0 for a target of a pre-search, a record whose network name is no longer
    // seen, and a placeholder (status 9) whether or not it answered or the search was cancelled.
    // Records that answered, or that are not targets of a pre-search, keep their status.
    const Case cases[] = {
        {"not a target of a pre-search", true, false, false, false, false, false, 1, 1},
        {"network name still seen", false, false, false, true, false, false, 1, 1},
        {"network name no longer seen", false, false, false, true, true, false, 1, 0},
        {"answered in this search", false, false, false, false, false, true, 2, 2},
        {"placeholder never answered", false, false, false, false, false, true, 9, 0},
        {"cancelled keeps a status", false, true, false, false, false, false, 2, 2},
        {"cancelled placeholder is reset", false, true, false, false, false, false, 9, 0},
        {"silent target", true, false, true, false, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Manager m;
        m.SetMode(3, kManual);
        EventRecorder recorder;
        recorder.Attach(m);
        _CProjectorInfo* r = m.AddRecord(L"PJ", "192.0.2.90");
        r->m_bPreSearchTarget = c.target;
        r->m_bRapidStartSSID = c.rapid;
        r->m_bSSIDNotFound = c.ssidNotFound;
        r->m_bFound = c.found;
        r->m_nStatus = c.status;
        m.SearchAftertreatment(true, c.preSearch, c.cancelled, true);
        EXPECT_EQ(r->m_nStatus, c.after);
        const auto notices = recorder.Take();
        // A record is announced, with one found and one list-updated notice, only when its status
        // went back to 0.
        const bool reset = c.after == 0;
        EXPECT_EQ(EventRecorder::Count(notices, CVaskSearchManager::kSearchEventFound), reset ? 1 : 0);
        EXPECT_EQ(EventRecorder::Count(notices, CVaskSearchManager::kSearchEventListUpdated), reset ? 1 : 0);
    }
}

TEST_F(SearchRequests, AftertreatmentInFindModeFive)
{
    struct Case {
        const char* title;
        bool usbEasy, cancelled, keepEasy, foundEasy, foundManual;
        uint32_t easyBefore, manualBefore;
        uint32_t easyAfter, manualAfter, top;
    };
    // The two views are adjusted apart. A view keeps its status only if the record was found
    // through it, unless the search was cancelled (both kept) or keepEasy holds the easy view.
    // Placeholder views are reset even after a cancel, and the top-level status follows whichever
    // view is selected.
    const Case cases[] = {
        {"found only through the easy view, manual selected", false, false, false, true, false, 1, 1, 1, 0, 0},
        {"found only through the easy view, easy selected", true, false, false, true, false, 1, 1, 1, 0, 1},
        {"found only through the manual view, easy selected", true, false, false, false, true, 2, 2, 0, 2, 0},
        {"cancelled keeps both views", false, true, false, false, false, 1, 2, 1, 2, 2},
        {"keep easy", false, false, true, false, false, 1, 2, 1, 0, 0},
        {"placeholder views after a cancel", true, true, false, false, false, 9, 9, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Manager m;
        m.SetMode(3, kBoth);
        m.SetUsbKeyModeEasy(c.usbEasy);
        EventRecorder recorder;
        recorder.Attach(m);
        _CProjectorInfo* r = m.AddRecord(L"PJ", "192.0.2.91");
        // A second record makes the found count two, showing that every record is announced, not
        // only the changed one.
        m.AddRecord(L"OTHER", "192.0.2.92");
        r->m_stEasyNetworkInfo.m_nStatus = c.easyBefore;
        r->m_stManualNetworkInfo.m_nStatus = c.manualBefore;
        // The top-level status is seeded from the selected view so each case starts in a state the
        // views agree with.
        r->m_nStatus = c.usbEasy ? c.easyBefore : c.manualBefore;
        r->m_bFoundEasy = c.foundEasy;
        r->m_bFoundManual = c.foundManual;
        m.SearchAftertreatment(false, false, c.cancelled, c.keepEasy);
        EXPECT_EQ(r->m_stEasyNetworkInfo.m_nStatus, c.easyAfter);
        EXPECT_EQ(r->m_stManualNetworkInfo.m_nStatus, c.manualAfter);
        EXPECT_EQ(r->m_nStatus, c.top);
        // Every target is announced, changed or not.
        const auto notices = recorder.Take();
        EXPECT_EQ(EventRecorder::Count(notices, CVaskSearchManager::kSearchEventFound), 2);
        EXPECT_EQ(EventRecorder::Count(notices, CVaskSearchManager::kSearchEventListUpdated), 1);
    }
}

// ------------------------------------------------------------------- USB key

TEST_F(SearchRequests, UsbKeyReaderOfThisSystemReadsNothing)
{
    // With no analyzer result set, AnalysisUsbKeyFile returns 4, leaves the value at 77 and drops
    // the request stored just before. All getters then report nothing, and the installer path
    // buffer is left untouched.
    Mode(kUsbKey);
    ASSERT_EQ(Add({L"PJ", L"192.0.2.100"}), 0);
    int value = 77;
    wchar_t path[8] = L"x";
    EXPECT_EQ(manager.AnalysisUsbKeyFile(true, nullptr, 'E', path, path, path, &value), 4);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(manager.GetSearchInfoCount(), 0);
    EXPECT_EQ(manager.GetUsbKeySearchInfoCount(), 0);
    EXPECT_EQ(manager.GetUsbKeyDrive(), 0);
    EXPECT_FALSE(manager.GetUsbKeySingleConnectionFlg());
    wchar_t installer[16] = L"unchanged";
    EXPECT_FALSE(manager.GetUsbKeyInstallerPath(installer, 16));
    EXPECT_STREQ(installer, L"unchanged");
    EXPECT_EQ(manager.GetUsbKeySearchInfo(0), nullptr);
    EXPECT_FALSE(manager.AnalysisUsbKeyManualSearchInfo());
    int index = -1;
    bool pre = true, rapid = true;
    // The call fails but still writes false into the rapid flag, which was seeded true.
    EXPECT_FALSE(manager.AnalysisUsbKeyEasySearchInfo(&index, &pre, &rapid, nullptr, nullptr));
    EXPECT_FALSE(rapid);

    // AnalysisUsbKeySearchInfo returns the drive letter of the stored request, F, and leaves no
    // stored requests behind.
    auto request = Make({L"PJ", L"192.0.2.100"});
    request.cUsbKeyDrive = 'F';
    manager.Requests().push_back(new _TRVENGINE_SEARCHPRJ_INFO(request));
    EXPECT_EQ(manager.AnalysisUsbKeySearchInfo(), 'F');
    EXPECT_EQ(manager.GetSearchInfoCount(), 0);
}

// Copies at most 63 wide characters into each text field. Unique bytes go in only when given, so
// manual entries pass nullptr.
tagUSB_KEY_DATA Entry(int kind, const std::wstring& ssid, const wchar_t* address, const wchar_t* name,
                      const uint8_t* unique)
{
    tagUSB_KEY_DATA entry;
    entry.m_nKind = kind;
    std::wcsncpy(entry.m_szSSID, ssid.c_str(), 63);
    std::wcsncpy(entry.m_szIPAddress, address, 63);
    std::wcsncpy(entry.m_szProjectorName, name, 63);
    if (unique)
        std::memcpy(entry.m_ucUniqueInfo, unique, 6);
    return entry;
}

TEST_F(SearchRequests, UsbKeyEntries)
{
    Mode(kUsbKey);
    // Two decodable names that differ in their status byte; the second is screened out below, as
    // the comment there says.
    const std::wstring good = Wide(NameV10("KEY1", 0x0A, 1, kUniqueOui1, 1, 2));
    const std::wstring adHoc = Wide(NameV10("KEY2", 0x02, 1, kUniqueOui1, 1, 2));
    CUsbKeyAnalyzer& reader = manager.Analyzer();
    reader.AddInfoForTesting(Entry(1, L"NOT-A-PROJECTOR", L"", L"X", kUniqueOui1));
    reader.AddInfoForTesting(Entry(1, good, L"", L"KEY1", kUniqueOui1));
    reader.AddInfoForTesting(Entry(1, adHoc, L"", L"KEY2", kUniqueOui1));
    reader.AddInfoForTesting(Entry(2, L"", L"192.0.2.110", L"MAN", nullptr));
    reader.AddInfoForTesting(Entry(2, L"", L"", L"NAMEONLY", nullptr));
    // Reader code 0 with value -8 gives result 0 and value 2 below. The loop further down covers
    // the other codes.
    reader.SetAnalysisResultForTesting(0, -8);

    // Reader codes to results, and the value rule.
    int value = 0;
    ASSERT_EQ(manager.AnalysisUsbKeyFile(true, nullptr, 'E', nullptr, nullptr, nullptr, &value), 0);
    EXPECT_EQ(value, 2);
    // Screening: the name that is no projector's and the secured ad hoc one are gone.
    ASSERT_EQ(manager.GetUsbKeySearchInfoCount(), 3);
    tagUSB_KEY_DATA* kept = manager.GetUsbKeySearchInfo(0);
    EXPECT_STREQ(kept->m_szProjectorName, L"KEY1");
    EXPECT_TRUE(kept->m_bRapidStartSSID);
    EXPECT_TRUE(kept->m_bAccessPoint);
    EXPECT_TRUE(kept->m_bSecurity);
    EXPECT_FALSE(kept->m_bDefaultPassPhrase);

    struct Code {
        int reader;
        int readerValue;
        int result;
        int value;
    };
    // Traced mapping: reader -3 gives 1 with value 1 from -7, -4 gives 2 with 0, -5 gives 3 with 2
    // from -8, and -9 gives 4 and leaves the value at the seeded 99, as in the first USB-key test.
    for (const Code& c : {Code{-3, -7, 1, 1}, Code{-4, 0, 2, 0}, Code{-5, -8, 3, 2}, Code{-9, -8, 4, 99}}) {
        Manager m;
        m.SetMode(3, kUsbKey);
        m.Analyzer().SetAnalysisResultForTesting(c.reader, c.readerValue);
        int out = 99;
        EXPECT_EQ(m.AnalysisUsbKeyFile(true, nullptr, 0, nullptr, nullptr, nullptr, &out), c.result);
        EXPECT_EQ(out, c.value);
    }

    // Manual entries: a known record becomes a target, the others get placeholders.
    _CProjectorInfo* known = manager.AddRecord(L"MAN", "192.0.2.110");
    events.Take();
    ASSERT_TRUE(manager.AnalysisUsbKeyManualSearchInfo());
    EXPECT_TRUE(known->m_bPreSearchTarget);
    ASSERT_EQ(manager.Records().size(), 2u);
    _CProjectorInfo* made = manager.Records().back();
    EXPECT_STREQ(made->m_szProjectorName, L"NAMEONLY");
    EXPECT_TRUE(made->m_bPreSearchTarget);
    EXPECT_EQ(EventRecorder::Count(events.Take(), CVaskSearchManager::kSearchEventFound), 1);

    // Easy entry named by the first stored request's entry index.
    auto request = Make({L"", L"", L"", -1, true, false, nullptr, 0, L"pass", true});
    request.nUsbKeyIndex = 0;
    manager.Requests().push_back(new _TRVENGINE_SEARCHPRJ_INFO(request));
    int index = -1;
    bool pre = false, rapid = false, keep = false;
    wchar_t pass[64] = {};
    ASSERT_TRUE(manager.AnalysisUsbKeyEasySearchInfo(&index, &pre, &rapid, pass, &keep));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(pre);
    EXPECT_TRUE(rapid);
    EXPECT_STREQ(pass, L"pass");
    EXPECT_TRUE(keep);
    ASSERT_EQ(manager.GetSearchEssidCount(), 1);
    EXPECT_EQ(std::wstring(manager.GetSearchEssidInfo(0)), good);
    EXPECT_STREQ(manager.Records().back()->m_szProjectorName, L"KEY1");
    EXPECT_EQ(manager.GetSearchInfoCount(), 0);
}

// A USB-key analysis that finds nothing to search for records why, so the
// search never ends with a stale code or with success.
TEST(SearchRequestsUsbKey, AnalysesThatFindNothingRecordTheirError)
{
    // requestIndex -2 means no stored request. The stale code is set before each analysis, so a
    // false return must have written kErrorNoUsbKeyEntry and a true one must have left the stale
    // code alone.
    struct Case {
        const char* name;
        std::vector<tagUSB_KEY_DATA> entries;
        int requestIndex;  // the entry index the stored request names; -2: no request
        bool manualFinds;
        bool easyFinds;
    };
    // Traced: an empty key fails both; an easy entry alone satisfies only the easy analysis; a
    // manual entry with neither name nor address satisfies neither; and index 5 in a one-entry key
    // fails the easy analysis while the manual one still finds its entry.
    const Case cases[] = {
        {"emptyKey", {}, -2, false, false},
        {"easyEntryOnly", {Entry(1, L"PJ-NET", L"", L"EASY", kUniqueOui1)}, 0, false, true},
        {"manualEntryWithoutNameOrAddress", {Entry(2, L"", L"", L"", nullptr)}, 0, false, false},
        {"indexOutsideTheKey", {Entry(2, L"", L"192.0.2.110", L"MAN", nullptr)}, 5, true, false},
    };
    constexpr int kStale = CVaskSearchManager::kErrorSearchNotSent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Manager m;
        m.SetMode(3, kUsbKey);
        for (const tagUSB_KEY_DATA& entry : c.entries)
            m.Analyzer().AddInfoForTesting(entry);
        if (c.requestIndex != -2) {
            auto request = Make({});
            request.nUsbKeyIndex = c.requestIndex;
            m.Requests().push_back(new _TRVENGINE_SEARCHPRJ_INFO(request));
        }
        m.SetErrorCode(kStale);
        EXPECT_EQ(m.AnalysisUsbKeyManualSearchInfo(), c.manualFinds);
        EXPECT_EQ(m.GetErrorCode(), c.manualFinds ? kStale : CVaskSearchManager::kErrorNoUsbKeyEntry);
        m.SetErrorCode(kStale);
        int index = -1;
        bool pre = false, rapid = false, keep = false;
        wchar_t pass[64] = {};
        EXPECT_EQ(m.AnalysisUsbKeyEasySearchInfo(&index, &pre, &rapid, pass, &keep), c.easyFinds);
        EXPECT_EQ(m.GetErrorCode(), c.easyFinds ? kStale : CVaskSearchManager::kErrorNoUsbKeyEntry);
    }
}

// ------------------------------------------------------ network-name checks

TEST_F(SearchRequests, IsRapidStartSSIDPartialUnique)
{
    Mode(kEasy);
    // The asked value shares only the last three bytes with the value in the name. The match is
    // reported as partial, and the output keeps those three bytes with zeros before them.
    const uint8_t unique[6] = {0x02, 0x4C, 0x55, 0x80, 0x00, 0x05};
    std::wstring ssid = Wide(NameV20("PJ", unique, false));
    std::wstring name = L"PJ";
    const uint8_t asked[6] = {0x11, 0x22, 0x33, 0x80, 0x00, 0x05};
    int accessPoint = -1, security = -1;
    bool partial = false;
    uint8_t out[6] = {};
    _RS_SSID_AND_PJ_INFO info{};
    EXPECT_TRUE(manager.IsRapidStartSSID(ssid.data(), name.data(), asked, &accessPoint, &security, &info, &partial, out));
    EXPECT_TRUE(partial);
    const uint8_t expected[6] = {0, 0, 0, 0x80, 0x00, 0x05};
    EXPECT_EQ(0, std::memcmp(out, expected, 6));
    EXPECT_EQ(accessPoint, 1);
    EXPECT_EQ(security, 2);
    EXPECT_EQ(info.un_format_kind, 2u);

    // A name that does not decode still writes the outputs.
    std::wstring plain = L"HomeNetwork";
    accessPoint = security = -1;
    partial = true;
    std::memset(out, 0xEE, 6);
    EXPECT_FALSE(manager.IsRapidStartSSID(plain.data(), name.data(), asked, &accessPoint, &security, nullptr,
                                          &partial, out));
    EXPECT_EQ(accessPoint, 0);
    EXPECT_EQ(security, 0);
    EXPECT_FALSE(partial);
    EXPECT_EQ(0, std::memcmp(out, asked, 6));

    // A text that cannot be converted writes nothing.
    std::wstring empty;
    // Seeded with 5 so the check shows the call returned before writing any output.
    accessPoint = 5;
    EXPECT_FALSE(manager.IsRapidStartSSID(ssid.data(), empty.data(), asked, &accessPoint, nullptr, nullptr, nullptr,
                                          nullptr));
    EXPECT_EQ(accessPoint, 5);
}

TEST_F(SearchRequests, IsRapidStartSSIDAcceptanceForTheMultiUserApplication)
{
    struct Case {
        const char* title;
        int applicationType;
        bool quick;
        uint8_t status;
        uint8_t ouiType;
        int subkind;
        bool accepted;
    };
    // For application type 3: sub-kinds 0 and 1 are refused, and sub-kind 2 is accepted only with
    // OUI type 1. Quick mode accepts an access-point name of sub-kind 0 but refuses a name without
    // one. Application type 0 accepts a name refused under type 3.
    const Case cases[] = {
        {"kind 1 sub-kind 0", 3, false, 0x0A, 1, 0, false},
        {"kind 1 sub-kind 1", 3, false, 0x0A, 1, 1, false},
        {"sub-kind 2, OUI bit", 3, false, 0x0A, 1, 2, true},
        {"sub-kind 2, no OUI bit", 3, false, 0x0A, 2, 2, false},
        {"quick mode, access point, sub-kind 0", 3, true, 0x0A, 1, 0, true},
        {"quick mode, no access point", 3, true, 0x02, 1, 2, false},
        {"another application type", 0, false, 0x00, 2, 0, true},
    };
    for (const Case& c : cases) {
        Manager m;
        m.SetMode(c.applicationType, kEasy);
        m.SetDebugQuickModeFlg(c.quick);
        // The unique bytes are chosen to agree with the OUI type passed to the creator, so a
        // refusal comes from the acceptance rules rather than a mismatch.
        const uint8_t* unique = c.ouiType == 1 ? kUniqueOui1 : kUniqueOui2;
        std::wstring ssid = Wide(NameV10("PJ1", c.status, c.ouiType, unique, 1, c.subkind));
        std::wstring name = L"PJ1";
        EXPECT_EQ(m.IsRapidStartSSID(ssid.data(), name.data(), unique, nullptr, nullptr, nullptr, nullptr, nullptr),
                  c.accepted)
            << c.title;
        // The same name is always refused for another projector name, whichever row accepts it.
        std::wstring other = L"PJ2";
        EXPECT_FALSE(m.IsRapidStartSSID(ssid.data(), other.data(), unique, nullptr, nullptr, nullptr, nullptr, nullptr))
            << c.title;
    }
}

// ------------------------------------------- projectors announced by name

_ESSID_NAME_RSSI_W Network(const wchar_t* ssid, int rssi, bool accessPoint, bool security, int kind)
{
    _ESSID_NAME_RSSI_W entry;
    std::wcscpy(entry.m_szESSID, ssid);
    entry.m_nRSSI = rssi;
    entry.m_bAccessPoint = accessPoint;
    entry.m_bSecurity = security;
    entry.m_nSSIDInfoKind = kind;
    return entry;
}

TEST_F(SearchRequests, AddRapidStartProjector)
{
    const uint8_t full[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t other[6] = {9, 9, 9, 4, 5, 6};
    const uint8_t lastHalf[6] = {0, 0, 0, 4, 5, 6};
    const uint8_t lastOther[6] = {0, 0, 0, 7, 7, 7};
    struct Case {
        const char* title;
        const uint8_t* recordUnique; // null: no record beforehand
        const uint8_t* given;
        int kind;
        bool standby, updateOnly, replied;
        bool matched;  // the existing record was the one updated
        size_t records;
    };
    // Kind 1 needs all six bytes to match unless the given value is partial, in which case any
    // record matches. Kind 2 compares the last three bytes. Update-only and standby never create a
    // record. A record with reply flags keeps its type and address.
    const Case cases[] = {
        {"six bytes match", full, full, 1, false, false, false, true, 1},
        {"six bytes differ: a new record", other, full, 1, false, false, false, false, 2},
        {"partial kind, last three match", other, lastHalf, 2, false, false, false, true, 1},
        {"partial kind, last three differ", other, lastOther, 2, false, false, false, false, 2},
        {"kind below 2 without first bytes: any", other, lastOther, 1, false, false, false, true, 1},
        {"update only creates nothing", nullptr, full, 1, false, true, false, false, 0},
        {"standby creates nothing", nullptr, full, 1, true, false, false, false, 0},
        {"a replied record keeps type and address", full, full, 1, false, false, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Manager m;
        m.SetMode(3, kEasy);
        EventRecorder recorder;
        recorder.Attach(m);
        _CProjectorInfo* existing = nullptr;
        if (c.recordUnique) {
            // The AddRecord overload takes a reference to a six-byte array, so the pointer from
            // the table is cast back to that type.
            existing = m.AddRecord(L"PJ", "192.0.2.120", *reinterpret_cast<const uint8_t(*)[6]>(c.recordUnique));
            existing->m_nProjectorType = 12;
            existing->m_ullReplyFlags = c.replied ? 3 : 0;
        }
        auto entry = Network(L"AP-PJ", -40, false, true, c.kind);
        CIPAddress address("192.168.88.1", 0);
        CIPAddress mask("255.255.255.0", 0);
        wchar_t name[] = L"PJ";
        _CProjectorInfo* result = m.AddRapidStartPJtoPJList(&entry, name, address, mask, c.given, c.standby,
                                                            c.updateOnly);
        EXPECT_EQ(m.Records().size(), c.records);
        // A record was made when the list grew beyond what existed before the call.
        const bool made = c.records > (c.recordUnique ? 1u : 0u);
        if (c.matched) {
            EXPECT_EQ(result, existing);
            EXPECT_EQ(existing->m_nRSSI, -40);
            EXPECT_TRUE(existing->m_bRapidStartSSID);
            EXPECT_STREQ(existing->m_szSSID, L"AP-PJ");
            // An unreplied record takes type 383 and the fixed address from the name; a replied
            // one keeps type 12 and its own address.
            EXPECT_EQ(existing->m_nProjectorType, c.replied ? 12u : 383u);
            EXPECT_STREQ(existing->m_cProjectorIPAddr.GetWString(), c.replied ? L"192.0.2.120" : L"192.168.88.1");
            EXPECT_EQ(existing->m_nStatus, 1u);
        } else if (made) {
            ASSERT_EQ(result, m.Records().back());
            EXPECT_EQ(result->m_nStatus, 1u);
            EXPECT_EQ(result->m_nProjectorType, 383u); // secured, not an access point
            EXPECT_EQ(result->m_nConnectType, 1u);
            EXPECT_EQ(result->m_nFunctionFlags, 7u);
            EXPECT_TRUE(result->m_bSameSubnet);
            EXPECT_STREQ(result->m_cProjectorIPAddr.GetWString(), L"192.168.88.1");
            EXPECT_STREQ(result->m_stManualNetworkInfo.m_szSSID, L"AP-PJ");
        } else {
            EXPECT_EQ(result, nullptr);
        }
        // A found notice is raised exactly when a record is returned.
        EXPECT_EQ(EventRecorder::Count(recorder.Take(), CVaskSearchManager::kSearchEventFound), result ? 1 : 0);
    }
}

TEST_F(SearchRequests, UnchangedRapidStartProjectorGivesNullButIsBackedUp)
{
    Mode(kEasy);
    auto entry = Network(L"AP-PJ", -40, true, true, 1);
    CIPAddress address("192.168.88.1", 0);
    CIPAddress mask("255.255.255.0", 0);
    wchar_t name[] = L"PJ";
    // The first call creates the record. The second call changes only the RSSI, so it returns null
    // and raises no notice, yet the manual view still takes the new RSSI.
    _CProjectorInfo* made = manager.AddRapidStartPJtoPJList(&entry, name, address, mask, kUniqueOui1, false, false);
    ASSERT_TRUE(made);
    events.Take();
    entry.m_nRSSI = -70;
    EXPECT_EQ(manager.AddRapidStartPJtoPJList(&entry, name, address, mask, kUniqueOui1, false, false), nullptr);
    EXPECT_TRUE(events.Take().empty());
    EXPECT_EQ(made->m_stManualNetworkInfo.m_nRSSI, -70);
}

TEST_F(SearchRequests, UpdateRSSI)
{
    // A and B share AP-X, so both get the new RSSI and are announced; C keeps 0. The two found
    // notices are followed by one list update.
    Mode(kEasy);
    std::wcscpy(manager.AddRecord(L"A", nullptr)->m_szSSID, L"AP-X");
    std::wcscpy(manager.AddRecord(L"B", nullptr)->m_szSSID, L"AP-X");
    std::wcscpy(manager.AddRecord(L"C", nullptr)->m_szSSID, L"AP-Y");
    auto entry = Network(L"AP-X", -33, true, false, 0);
    EXPECT_TRUE(manager.UpdateRSSI(&entry));
    auto notices = events.Take();
    EXPECT_EQ(EventRecorder::Count(notices, CVaskSearchManager::kSearchEventFound), 2);
    EXPECT_EQ(EventRecorder::Count(notices, CVaskSearchManager::kSearchEventListUpdated), 1);
    EXPECT_EQ(manager.Records()[1]->m_nRSSI, -33);
    EXPECT_EQ(manager.Records()[2]->m_nRSSI, 0);
    // An SSID no record uses still returns true and raises no notice.
    auto none = Network(L"AP-NONE", -1, true, false, 0);
    EXPECT_TRUE(manager.UpdateRSSI(&none));
    EXPECT_TRUE(events.Take().empty());
}

// ----------------------------------------------------------------- the dongle

// A 104-byte pairing record written from the field table.
std::vector<uint8_t> Pairing(uint32_t state, uint32_t security, const std::string& ssid, const std::string& name,
                             const char* address = "192.168.88.1")
{
    // Layout: state at 0, two parameters at 4 and 8, four addresses from 12 to 27, SSID at 28 and
    // name at 60 (32 bytes each, unterminated when full), unique bytes at 92 and security at 100.
    std::vector<uint8_t> bytes(104, 0);
    auto put32 = [&bytes](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    auto putAddress = [&bytes](size_t at, const char* text) {
        CIPAddress ip(text, 0);
        // GetAddrNB writes the four address bytes in network byte order.
        ip.GetAddrNB(bytes.data() + at, 4);
    };
    put32(0, state);
    put32(4, 0x11111111);
    put32(8, 0x22222222);
    putAddress(12, "192.168.88.2");
    putAddress(16, address);
    putAddress(20, "255.255.255.0");
    putAddress(24, "192.168.88.254");
    std::memcpy(bytes.data() + 28, ssid.data(), std::min<size_t>(ssid.size(), 32));
    std::memcpy(bytes.data() + 60, name.data(), std::min<size_t>(name.size(), 32));
    const uint8_t unique[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    std::memcpy(bytes.data() + 92, unique, 6);
    put32(100, security);
    return bytes;
}

struct DongleInfoBytes {
    dongle_ctrl_command_dongle_info info;
    explicit DongleInfoBytes(const char* version = "12345678", const char* sub = "ABCDEFGH")
    {
        // Texts of 8 bytes fill their fields without terminator.
        std::memset(&info, 0, sizeof info);
        std::memcpy(info.version, version, std::min<size_t>(std::strlen(version), 8));
        std::memcpy(info.subVersion, sub, std::min<size_t>(std::strlen(sub), 8));
    }
};

TEST_F(SearchRequests, DonglePairingStatus)
{
    struct Case {
        uint32_t state;
        uint32_t security;
        uint32_t storedState;
        uint32_t status;
        uint32_t dongleSecurity;
    };
    // Traced per row: states 0, 2, 3 and 4 are stored as given and 7 as 0; only state 3 gives
    // status 1. Security 1 maps to 6, 2 to 8, and 3 or 9 to 7.
    const Case cases[] = {{3, 1, 3, 1, 6}, {0, 2, 0, 0, 8}, {4, 0, 4, 0, 7}, {7, 3, 0, 0, 7}, {2, 9, 2, 0, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Manager m;
        m.SetMode(3, CVaskSearchManager::kFindModeDongle);
        EventRecorder recorder;
        recorder.Attach(m);
        // Full 32-byte texts check that the unterminated fields are read as exactly 32 characters.
        const std::string ssid32(32, 'S');
        const std::string name32(32, 'N');
        auto bytes = Pairing(c.state, c.security, ssid32, name32);
        dongle_ctrl_command_data_pairing_status status;
        std::memcpy(&status, bytes.data(), sizeof status);
        DongleInfoBytes info;
        m.UpdateMartenPjInfo(&status, &info.info);
        ASSERT_EQ(m.Records().size(), 1u);
        _CProjectorInfo* r = m.Records().front();
        EXPECT_EQ(r->m_nPairingStatus, c.storedState);
        EXPECT_EQ(r->m_nStatus, c.status);
        EXPECT_EQ(r->m_nDongleSecurity, c.dongleSecurity);
        EXPECT_EQ(r->m_nPairingParam1, 0x11111111u);
        EXPECT_EQ(r->m_nPairingParam2, 0x22222222u);
        EXPECT_EQ(std::wstring(r->m_szSSID), std::wstring(32, L'S'));
        EXPECT_EQ(std::wstring(r->m_szProjectorName), std::wstring(32, L'N'));
        EXPECT_STREQ(r->m_szDongleVersion, L"12345678");
        EXPECT_STREQ(r->m_szDongleSubVersion, L"ABCDEFGH");
        EXPECT_STREQ(r->m_cProjectorIPAddr.GetWString(), L"192.168.88.1");
        EXPECT_STREQ(r->m_cProjectorSubnetMask.GetWString(), L"255.255.255.0");
        EXPECT_STREQ(r->m_cLocalGatewayAddr.GetWString(), L"192.168.88.254");
        EXPECT_EQ(r->m_nProjectorType, 9u);
        EXPECT_EQ(r->m_nSSIDInfoKind, 2u);
        const auto notices = recorder.Take();
        ASSERT_EQ(EventRecorder::Count(notices, CVaskSearchManager::kNmEventProjectorInfo), 1);
    }
}

TEST_F(SearchRequests, DongleRecordKeepsIdAndRepliedDataAndIsQuietWhileConnecting)
{
    Mode(CVaskSearchManager::kFindModeDongle);
    DongleInfoBytes info;
    auto first = Pairing(3, 1, "AP-1", "PJ-1");
    dongle_ctrl_command_data_pairing_status status;
    std::memcpy(&status, first.data(), sizeof status);
    manager.UpdateMartenPjInfo(&status, &info.info);
    // A second pairing record updates the same record: the id stays and the new name replaces the
    // old.
    const int id = manager.Records().front()->m_ProjectorID;

    auto second = Pairing(3, 1, "AP-2", "PJ-2", "192.168.88.9");
    std::memcpy(&status, second.data(), sizeof status);
    manager.UpdateMartenPjInfo(&status, &info.info);
    _CProjectorInfo* r = manager.Records().front();
    EXPECT_EQ(r->m_ProjectorID, id);
    EXPECT_STREQ(r->m_szProjectorName, L"PJ-2");

    // Once replied, name, SSID and addresses stay.
    r->m_ullReplyFlags = 1;
    auto third = Pairing(1, 2, "AP-3", "PJ-3", "192.168.88.10");
    std::memcpy(&status, third.data(), sizeof status);
    DongleInfoBytes newer("v2", "s2");
    manager.UpdateMartenPjInfo(&status, &newer.info);
    EXPECT_STREQ(r->m_szProjectorName, L"PJ-2");
    EXPECT_STREQ(r->m_szSSID, L"AP-2");
    EXPECT_STREQ(r->m_cProjectorIPAddr.GetWString(), L"192.168.88.9");
    EXPECT_EQ(r->m_nPairingStatus, 1u);
    EXPECT_EQ(r->m_nDongleSecurity, 8u);
    EXPECT_STREQ(r->m_szDongleVersion, L"v2");
    EXPECT_EQ(r->m_nStatus, 0u);
    events.Take();

    // While the record is connecting, an update raises no notice.
    r->m_bConnecting = true;
    manager.UpdateMartenPjInfo(&status, &newer.info);
    EXPECT_TRUE(events.Take().empty());

    // Null arguments change nothing.
    manager.UpdateMartenPjInfo(nullptr, &info.info);
    manager.UpdateMartenPjInfo(&status, nullptr);
    EXPECT_EQ(manager.Records().size(), 1u);
}

TEST_F(SearchRequests, MartenConnectableStatus)
{
    Mode(CVaskSearchManager::kFindModeDongle);
    // False with no records. With one record, only status 1 or 4 makes it connectable.
    EXPECT_FALSE(manager.IsMartenConnectableStatus());
    _CProjectorInfo* r = manager.AddRecord(L"PJ", nullptr);
    for (uint32_t status : {0u, 1u, 2u, 4u, 9u}) {
        r->m_nStatus = status;
        EXPECT_EQ(manager.IsMartenConnectableStatus(), status == 1 || status == 4) << status;
    }
}

TEST_F(SearchRequests, UsbKeyModeEasySelectsTheView)
{
    Mode(kBoth);
    _CProjectorInfo* r = manager.AddRecord(L"PJ", nullptr);
    std::wcscpy(r->m_stEasyNetworkInfo.m_szSSID, L"AP-EASY");
    r->m_stEasyNetworkInfo.m_nStatus = 1;
    // Selecting the easy view copies its SSID and status to the top-level fields. Selecting the
    // manual view again leaves the SSID empty, as that view has none.
    manager.SetUsbKeyModeEasy(true);
    EXPECT_TRUE(manager.GetUsbKeyModeEasy());
    EXPECT_STREQ(r->m_szSSID, L"AP-EASY");
    EXPECT_EQ(r->m_nStatus, 1u);
    manager.SetUsbKeyModeEasy(false);
    EXPECT_STREQ(r->m_szSSID, L"");
}

// ------------------------------------------------------------ the list mutex

TEST_F(SearchRequests, NoticesAreRaisedAfterTheListMutexIsReleased)
{
    Mode(kManual);
    struct Probe {
        int calls = 0;
        int lockedDuringCall = 0;
    } probe;
    // The callback probes the global list mutex from another thread. Trying from the calling
    // thread would not tell a free mutex from a recursive one it already holds.
    manager.SetCallBackFunc(
        [](int, void*, void* user) {
            auto* p = static_cast<Probe*>(user);
            ++p->calls;
            // Another thread must be able to take the list mutex now.
            std::thread other([p] {
                if (pthread_mutex_trylock(&gSYNCRO_SEARCH_LIST) == 0)
                    pthread_mutex_unlock(&gSYNCRO_SEARCH_LIST);
                else
                    ++p->lockedDuringCall;
            });
            other.join();
            return 0;
        },
        &probe);
    ASSERT_EQ(Add({L"PJ", L"192.0.2.130"}), 0);
    ASSERT_TRUE(manager.AnalysisManualSearchInfo());
    // The placeholder's announcement brings two callbacks, one found and one list-updated notice
    // as in PlaceholderIsAnnouncedOnce. The mutex was free during both.
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(probe.lockedDuringCall, 0);
}

TEST_F(SearchRequests, LeavingRecordsClearStoredPlaceholderPointers)
{
    Mode(kManual);
    ASSERT_EQ(Add({L"PJ-1", L"192.0.2.140"}), 0);
    ASSERT_EQ(Add({L"PJ-2", L"192.0.2.141"}), 0);
    ASSERT_NE(manager.GetSearchInfo(1)->pPlaceholder, nullptr);
    // Clearing every record must also null the pointers held by both stored requests, so the
    // analysis below never reads a freed record.
    ASSERT_EQ(manager.ClearProjectorInfoList(-1, false), 0);
    EXPECT_EQ(manager.GetSearchInfo(0)->pPlaceholder, nullptr);
    EXPECT_EQ(manager.GetSearchInfo(1)->pPlaceholder, nullptr);
    // The analysis finds nothing to announce and reads no freed record.
    events.Take();
    ASSERT_TRUE(manager.AnalysisManualSearchInfo());
    EXPECT_TRUE(events.Take().empty());
    {
        // The inner braces bound the lifetime of the locked view. Out of range, At(0) returns
        // nullptr on the empty list.
        auto locked = manager.LockProjectorList();
        EXPECT_EQ(locked.Count(), 0);
        EXPECT_EQ(locked.At(0), nullptr);
    }
}

} // namespace

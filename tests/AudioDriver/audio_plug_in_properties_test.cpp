/*
 * Checks the property interface of the plug-in's five objects through a test host: 1 the plug-in,
 * 2 the device, 3 and 4 its input and output streams, and 5 the output mute control. A table of
 * expected rows is run through has, settable, size, data and one-byte-short queries, and a second
 * table checks the selectors each object refuses. Further tests cover the order of argument
 * checks, device UID translation, the sample-rate change that passes through the worker queue and
 * the host, and the stream format, stream active and mute sets. The last tests cover the stored
 * flag that hides the device, and the factory and reference-counting entry points.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "AudioPlugInHost.h"
#include "ZKAudio.h"

namespace {

using lumora::test::AudioPlugInHost;
using lumora::test::ManualWorkQueue;

constexpr AudioObjectPropertyScope kGlobal = kAudioObjectPropertyScopeGlobal;
constexpr AudioObjectPropertyScope kInput = kAudioObjectPropertyScopeInput;
constexpr AudioObjectPropertyScope kOutput = kAudioObjectPropertyScopeOutput;
constexpr AudioObjectPropertyScope kPlayThrough = kAudioObjectPropertyScopePlayThrough;

// Copies raw memory, so expected values are compared byte for byte in host byte order, padding
// included.
std::vector<uint8_t> BytesOf(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// Four bytes per value; four-character codes such as 'aobj' are multi-character int constants and
// go in as their integer values.
std::vector<uint8_t> U32s(std::initializer_list<uint32_t> values) { return BytesOf(values.begin(), values.size() * 4); }

template <typename T>
std::vector<uint8_t> Raw(const T& value)
{
    return BytesOf(&value, sizeof(T));
}

// Linear PCM at 44100 Hz, 2 channels of 32 bits, 8 bytes per frame and per packet, 1 frame per
// packet; the fields follow AudioStreamBasicDescription's order.
const AudioStreamBasicDescription kFormat = {44100.0, kAudioFormatLinearPCM, 14, 8, 1, 8, 2, 32, 0};

// What a buffer one byte short of the value's size gives.
enum class Short {
    TooSmall, // '!siz'
    Cut,      // a list: as many entries as fit
    Nothing,  // success with 0 bytes
    None,     // the value is empty: no shorter buffer
};

// One expected property: the object and address to ask, and what each query must answer.
struct Row {
    const char* name;
    AudioObjectID object;
    AudioObjectPropertySelector selector;
    AudioObjectPropertyScope scope;
    // What HasProperty must say for this scope; rows with false still expect the same size and
    // data answers.
    bool has;
    bool settable;
    uint32_t size;                   // the size query's answer
    std::vector<uint8_t> value;      // the data query's bytes (for strings: empty)
    std::optional<std::string> text; // a string value
    Short shortBuffer;
};

// Lets googletest show the row's name instead of its bytes in failure messages.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// A value of known bytes; its size answer is its byte count, and a buffer one byte short is a size
// error.
Row Fixed(const char* name, AudioObjectID object, AudioObjectPropertySelector selector, std::vector<uint8_t> value,
          AudioObjectPropertyScope scope = kGlobal, bool has = true, bool settable = false)
{
    const uint32_t size = static_cast<uint32_t>(value.size());
    return Row{name, object, selector, scope, has, settable, size, std::move(value), std::nullopt, Short::TooSmall};
}

// A string property: the size answer is 8, the size of the reference handed back, and the text is
// checked through GetString.
Row Text(const char* name, AudioObjectID object, AudioObjectPropertySelector selector, std::string text)
{
    return Row{name, object, selector, kGlobal, true, false, 8, {}, std::move(text), Short::TooSmall};
}

// A list of object IDs, 4 bytes each; a short buffer returns the entries that fit, and an empty
// list has no shorter buffer to try.
Row List(const char* name, AudioObjectID object, AudioObjectPropertySelector selector,
         std::initializer_list<uint32_t> ids, AudioObjectPropertyScope scope = kGlobal)
{
    const uint32_t size = static_cast<uint32_t>(ids.size() * 4);
    return Row{name, object, selector, scope, true, false, size, U32s(ids), std::nullopt,
               ids.size() == 0 ? Short::None : Short::Cut};
}

// For values whose size answer is given directly and whose short buffer returns success with no
// bytes, e.g. 'nsr#' with 16, one AudioValueRange.
Row Special(const char* name, AudioObjectID object, AudioObjectPropertySelector selector, uint32_t size,
            std::vector<uint8_t> value, Short shortBuffer, bool settable = false)
{
    return Row{name, object, selector, kGlobal, true, settable, size, std::move(value), std::nullopt, shortBuffer};
}

// Moves a row to another scope and sets what HasProperty must say there; size and data stay as
// they were.
Row WithScope(Row row, AudioObjectPropertyScope scope, bool has)
{
    row.scope = scope;
    row.has = has;
    return row;
}

Row Settable(Row row)
{
    row.settable = true;
    return row;
}

// Zero-initialised layout with two descriptions labelled 1 and 2; every other field stays 0.
AudioChannelLayoutStereo StereoLayout()
{
    AudioChannelLayoutStereo layout{};
    layout.mNumberChannelDescriptions = 2;
    layout.mChannelDescriptions[0].mChannelLabel = 1;
    layout.mChannelDescriptions[1].mChannelLabel = 2;
    return layout;
}

std::vector<Row> Rows()
{
    const uint32_t in = kObjectID_Stream_Input;
    const uint32_t out = kObjectID_Stream_Output;
    const uint32_t mute = kObjectID_Mute_Output_Master;
    // A range of one rate, 44100 at both ends: the only nominal rate the table expects.
    const AudioValueRange rate = {44100.0, 44100.0};
    // The device format paired with that same one-rate range, as the format lists report it.
    const AudioStreamRangedDescription ranged = {kFormat, {44100.0, 44100.0}};
    return {
        // plug-in
        Fixed("plugin_bcls", 1, 'bcls', U32s({'aobj'})),
        Fixed("plugin_clas", 1, 'clas', U32s({'aplg'})),
        Fixed("plugin_stdv", 1, 'stdv', U32s({0})),
        Text("plugin_lmak", 1, 'lmak', "Apple Inc."),
        List("plugin_ownd", 1, 'ownd', {2}),
        List("plugin_devlist", 1, 'dev#', {2}),
        Text("plugin_rsrc", 1, 'rsrc', ""),
        // device, every scope
        Fixed("device_bcls", 2, 'bcls', U32s({'aobj'})),
        Fixed("device_clas", 2, 'clas', U32s({'adev'})),
        WithScope(Fixed("device_clas_playthrough", 2, 'clas', U32s({'adev'})), kPlayThrough, true),
        Fixed("device_stdv", 2, 'stdv', U32s({1})),
        Text("device_lnam", 2, 'lnam', "DeviceName"),
        Text("device_lmak", 2, 'lmak', "ManufacturerName"),
        Text("device_uid", 2, 'uid ', kDevice_UID),
        Text("device_muid", 2, 'muid', kDevice_ModelUID),
        Fixed("device_tran", 2, 'tran', U32s({'virt'})),
        Special("device_akin", 2, 'akin', 4, U32s({2}), Short::Nothing),
        Fixed("device_clkd", 2, 'clkd', U32s({0})),
        Fixed("device_livn", 2, 'livn', U32s({1})),
        Fixed("device_goin", 2, 'goin', U32s({0})),
        Fixed("device_hidn", 2, 'hidn', U32s({0})),
        Fixed("device_ring", 2, 'ring', U32s({16384})),
        Special("device_ctrl", 2, 'ctrl', 4, U32s({5}), Short::Nothing),
        Settable(Fixed("device_nsrt", 2, 'nsrt', Raw(44100.0))),
        Special("device_nsr_list", 2, 'nsr#', 16, Raw(rate), Short::Nothing),
        List("device_ownd_global", 2, 'ownd', {3, 4, 5}),
        List("device_ownd_input", 2, 'ownd', {3}, kInput),
        List("device_ownd_output", 2, 'ownd', {4, 5}, kOutput),
        List("device_ownd_playthrough", 2, 'ownd', {}, kPlayThrough),
        List("device_stm_global", 2, 'stm#', {3, 4}),
        List("device_stm_input", 2, 'stm#', {3}, kInput),
        List("device_stm_output", 2, 'stm#', {4}, kOutput),
        List("device_stm_playthrough", 2, 'stm#', {}, kPlayThrough),
        // device, only in the input and output scopes (answered in any)
        WithScope(Fixed("device_ltnc_input", 2, 'ltnc', U32s({0})), kInput, true),
        WithScope(Fixed("device_saft_output", 2, 'saft', U32s({0})), kOutput, true),
        WithScope(Fixed("device_dflt_input", 2, 'dflt', U32s({1})), kInput, true),
        WithScope(Fixed("device_sflt_output", 2, 'sflt', U32s({1})), kOutput, true),
        WithScope(Fixed("device_dch2_output", 2, 'dch2', U32s({1, 2})), kOutput, true),
        WithScope(Fixed("device_srnd_input", 2, 'srnd', Raw(StereoLayout())), kInput, true),
        WithScope(Fixed("device_ltnc_global", 2, 'ltnc', U32s({0})), kGlobal, false),
        WithScope(Fixed("device_dflt_global", 2, 'dflt', U32s({1})), kGlobal, false),
        WithScope(Fixed("device_dch2_global", 2, 'dch2', U32s({1, 2})), kGlobal, false),
        WithScope(Fixed("device_srnd_playthrough", 2, 'srnd', Raw(StereoLayout())), kPlayThrough, false),
        // streams
        Fixed("input_bcls", in, 'bcls', U32s({'aobj'})),
        Fixed("input_clas", in, 'clas', U32s({'astr'})),
        Fixed("input_stdv", in, 'stdv', U32s({2})),
        List("input_ownd", in, 'ownd', {}),
        Settable(Fixed("input_sact", in, 'sact', U32s({1}))),
        Fixed("input_sdir", in, 'sdir', U32s({1})),
        Fixed("input_term", in, 'term', U32s({'micr'})),
        Fixed("input_schn", in, 'schn', U32s({1})),
        Fixed("input_ltnc", in, 'ltnc', U32s({0})),
        Settable(Fixed("input_sfmt", in, 'sfmt', Raw(kFormat))),
        Settable(Fixed("input_pft", in, 'pft ', Raw(kFormat))),
        Special("input_sfma", in, 'sfma', 112, Raw(ranged), Short::Nothing),
        Special("input_pfta", in, 'pfta', 112, Raw(ranged), Short::Nothing),
        Fixed("output_stdv", out, 'stdv', U32s({2})),
        Settable(Fixed("output_sact", out, 'sact', U32s({1}))),
        Fixed("output_sdir", out, 'sdir', U32s({0})),
        Fixed("output_term", out, 'term', U32s({'spkr'})),
        Settable(Fixed("output_sfmt", out, 'sfmt', Raw(kFormat))),
        Special("output_pfta", out, 'pfta', 112, Raw(ranged), Short::Nothing),
        // mute control
        Fixed("mute_bcls", mute, 'bcls', U32s({'togl'})),
        Fixed("mute_clas", mute, 'clas', U32s({'mute'})),
        Fixed("mute_stdv", mute, 'stdv', U32s({2})),
        List("mute_ownd", mute, 'ownd', {}),
        Fixed("mute_cscp", mute, 'cscp', U32s({'outp'})),
        Fixed("mute_celm", mute, 'celm', U32s({0})),
        Settable(Fixed("mute_bcvl", mute, 'bcvl', U32s({0}))),
        WithScope(Settable(Fixed("mute_bcvl_output", mute, 'bcvl', U32s({0}))), kOutput, false),
        WithScope(Fixed("mute_clas_input", mute, 'clas', U32s({'mute'})), kInput, false),
    };
}

class PropertyTableTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { ASSERT_EQ(host.Initialize(), 0); }
    AudioPlugInHost host;
};

TEST_P(PropertyTableTest, AnswersAsTabled)
{
    const Row& row = GetParam();
    const AudioObjectPropertyAddress address = AudioPlugInHost::Address(row.selector, row.scope);

    EXPECT_EQ(host.Has(row.object, address), row.has);

    // Preset to the opposite of the expectation, so an answer that leaves it untouched fails.
    bool settable = !row.settable;
    EXPECT_EQ(host.IsSettable(row.object, address, settable), 0);
    EXPECT_EQ(settable, row.settable);

    // 0xFFFF matches no row's size, so an unwritten size fails.
    uint32_t size = 0xFFFF;
    ASSERT_EQ(host.Size(row.object, address, size), 0);
    EXPECT_EQ(size, row.size);

    std::vector<uint8_t> data;
    // The data query asks with exactly the size the size query gave.
    ASSERT_EQ(host.Data(row.object, address, size, data), 0);
    // A string's bytes are a reference, so its text is fetched and compared instead.
    if (row.text) {
        EXPECT_EQ(host.GetString(row.object, address), *row.text);
    } else {
        EXPECT_EQ(data, row.value);
    }

    const uint32_t valueSize = row.text ? 8u : static_cast<uint32_t>(row.value.size());
    // An empty value: a query with no room must still succeed and give nothing.
    if (row.shortBuffer == Short::None) {
        EXPECT_EQ(host.Data(row.object, address, 0, data), 0);
        EXPECT_TRUE(data.empty());
        return;
    }
    // One byte short of the full value: e.g. the device's three-entry global 'ownd' list is
    // offered 11 bytes and must return its first two entries, 8 bytes, while a 4-byte fixed value
    // offered 3 bytes must fail with a size error.
    const OSStatus status = host.Data(row.object, address, valueSize - 1, data);
    switch (row.shortBuffer) {
    case Short::TooSmall:
        EXPECT_EQ(status, kAudioHardwareBadPropertySizeError);
        break;
    case Short::Nothing:
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(data.empty());
        break;
    case Short::Cut:
        EXPECT_EQ(status, 0);
        EXPECT_EQ(data, std::vector<uint8_t>(row.value.begin(), row.value.end() - 4));
        break;
    case Short::None:
        break;
    }
}

// The row names become the test names, so a failure names the property.
INSTANTIATE_TEST_SUITE_P(Objects, PropertyTableTest, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- selectors and calls the objects refuse ----

struct Refusal {
    const char* name;
    AudioObjectID object;
    AudioObjectPropertySelector selector;
    // What every entry point must return for this object and selector.
    OSStatus status;
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

class RefusalTest : public ::testing::TestWithParam<Refusal> {
protected:
    void SetUp() override { ASSERT_EQ(host.Initialize(), 0); }
    AudioPlugInHost host;
};

TEST_P(RefusalTest, EveryEntryPointRefuses)
{
    const Refusal& r = GetParam();
    const AudioObjectPropertyAddress address = AudioPlugInHost::Address(r.selector);
    // HasProperty has no status; it only answers false.
    EXPECT_FALSE(host.Has(r.object, address));
    bool settable = false;
    EXPECT_EQ(host.IsSettable(r.object, address, settable), r.status);
    uint32_t size = 0;
    EXPECT_EQ(host.Size(r.object, address, size), r.status);
    std::vector<uint8_t> data;
    EXPECT_EQ(host.Data(r.object, address, 64, data), r.status);
    const uint32_t value = 1;
    // Set sends 4 bytes even for 'nsrt', which takes 8 on the device; the refusal status still
    // comes before any size check.
    EXPECT_EQ(host.Set(r.object, address, value), r.status);
}

// Each selector belongs to another kind of object: the plug-in is asked for the device rate, the
// device for a stream's active flag, a stream for the device UID and the mute control for a stream
// format. Objects 0 and 6 lie outside 1 .. 5 and are bad objects whatever the selector.
INSTANTIATE_TEST_SUITE_P(
    Objects, RefusalTest,
    ::testing::Values(Refusal{"plugin_device_selector", 1, 'nsrt', kAudioHardwareUnknownPropertyError},
                      Refusal{"device_stream_selector", 2, 'sact', kAudioHardwareUnknownPropertyError},
                      Refusal{"stream_device_selector", 3, 'uid ', kAudioHardwareUnknownPropertyError},
                      Refusal{"mute_stream_selector", 5, 'sfmt', kAudioHardwareUnknownPropertyError},
                      Refusal{"unknown_selector", 2, 'zzzz', kAudioHardwareUnknownPropertyError},
                      Refusal{"object_0", 0, 'clas', kAudioHardwareBadObjectError},
                      Refusal{"object_6", 6, 'clas', kAudioHardwareBadObjectError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PropertyCalls, CommonChecksComeInOrder)
{
    AudioPlugInHost host;
    ASSERT_EQ(host.Initialize(), 0);
    const AudioServerPlugInDriverInterface& api = host.Interface();
    AudioServerPlugInDriverRef driver = host.Driver();
    // A pointer to a null table pointer: shaped like a driver reference but not the plug-in's own.
    AudioServerPlugInDriverInterface* otherTable = nullptr;
    auto wrong = reinterpret_cast<AudioServerPlugInDriverRef>(&otherTable);
    const AudioObjectPropertyAddress address = AudioPlugInHost::Address('clas');
    uint32_t size = 0;
    uint32_t value = 0;
    Boolean settable = 0;

    // A wrong driver comes first, then null pointers, then the object.
    EXPECT_EQ(api.GetPropertyDataSize(wrong, 2, 0, nullptr, 0, nullptr, nullptr), kAudioHardwareBadObjectError);
    // Object 9 does not exist, yet a null size or address pointer is reported first.
    EXPECT_EQ(api.GetPropertyDataSize(driver, 9, 0, nullptr, 0, nullptr, &size), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(api.GetPropertyDataSize(driver, 9, 0, &address, 0, nullptr, nullptr), kAudioHardwareIllegalOperationError);
    // GetPropertyData needs both the size-out pointer and the data pointer.
    EXPECT_EQ(api.GetPropertyData(driver, 2, 0, &address, 0, nullptr, 4, nullptr, &value), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(api.GetPropertyData(driver, 2, 0, &address, 0, nullptr, 4, &size, nullptr), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(api.IsPropertySettable(driver, 2, 0, &address, nullptr), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(api.IsPropertySettable(wrong, 2, 0, &address, &settable), kAudioHardwareBadObjectError);
    EXPECT_EQ(api.SetPropertyData(driver, 3, 0, &address, 0, nullptr, 4, nullptr), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(api.SetPropertyData(wrong, 3, 0, &address, 0, nullptr, 4, &value), kAudioHardwareBadObjectError);
    // With every pointer valid, the missing object 9 is reported at last.
    EXPECT_EQ(api.GetPropertyData(driver, 9, 0, &address, 0, nullptr, 4, &size, &value), kAudioHardwareBadObjectError);
    EXPECT_FALSE(api.HasProperty(wrong, 2, 0, &address));
    // HasProperty returns false for a wrong driver or a null address instead of a status.
    EXPECT_FALSE(api.HasProperty(driver, 2, 0, nullptr));

    // The plug-in object has nothing to set, even among its own selectors.
    EXPECT_EQ(host.Set(1, AudioPlugInHost::Address('clas'), value), kAudioHardwareUnknownPropertyError);
    // A read-only selector of a known object cannot be set either.
    EXPECT_EQ(host.Set(2, AudioPlugInHost::Address('clas'), value), kAudioHardwareUnknownPropertyError);
    // The same holds for a stream's direction and the mute control's scope.
    EXPECT_EQ(host.Set(3, AudioPlugInHost::Address('sdir'), value), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(host.Set(5, AudioPlugInHost::Address('cscp'), value), kAudioHardwareUnknownPropertyError);
}

TEST(PropertyCalls, TranslatesOnlyTheExactDeviceUid)
{
    AudioPlugInHost host;
    ASSERT_EQ(host.Initialize(), 0);
    // 'uidd' on the plug-in turns a device UID string into an object ID: the qualifier must be
    // exactly 8 bytes holding a non-null string reference, and the output needs 4 bytes.
    const AudioObjectPropertyAddress address = AudioPlugInHost::Address('uidd');
    APStringRef uid = APStringCreateWithUTF8(nullptr, kDevice_UID);
    // A different UID translates to 0, with success, not an error.
    APStringRef other = APStringCreateWithUTF8(nullptr, "com.corvane.audio.plugin.CorvaneProjectionAudio.device_uid");
    const APStringRef noString = nullptr;
    // Sixteen zero bytes, twice the size of a reference.
    const char padded[16] = {};

    struct Case {
        const char* name;
        const void* qualifier;
        uint32_t qualifierSize;
        OSStatus status;
        uint32_t device;
    } cases[] = {
        {"device_uid", &uid, 8, 0, 2},
        {"other_case", &other, 8, 0, 0},
        {"no_qualifier", nullptr, 0, kAudioHardwareBadPropertySizeError, 0},
        {"qualifier_without_data", nullptr, 8, kAudioHardwareBadPropertySizeError, 0},
        {"short_qualifier", &uid, 4, kAudioHardwareBadPropertySizeError, 0},
        {"long_qualifier", padded, 16, kAudioHardwareBadPropertySizeError, 0},
        {"null_reference", &noString, 8, kAudioHardwareBadPropertySizeError, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data;
        // Qualifier errors come back as size errors; for the matching UID the answer is device 2.
        EXPECT_EQ(host.Data(1, address, 4, data, c.qualifier, c.qualifierSize), c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(data, U32s({c.device})) << c.name;
        }
    }
    std::vector<uint8_t> data;
    // A 3-byte output buffer cannot hold the 4-byte object ID.
    EXPECT_EQ(host.Data(1, address, 3, data, &uid, 8), kAudioHardwareBadPropertySizeError);
    APRelease(uid);
    APRelease(other);
}

// ---- sets ----

TEST(SampleRate, AppliedOnlyWhenTheHostPerformsTheRequestedChange)
{
    // While this exists, queued work waits: Pending counts it, and RunAll runs it and returns how
    // many items it ran.
    ManualWorkQueue queue;
    AudioPlugInHost host;
    ASSERT_EQ(host.Initialize(), 0);
    const AudioObjectPropertyAddress nsrt = AudioPlugInHost::Address('nsrt');

    EXPECT_EQ(host.Set(2, nsrt, 44100.0), 0); // the current rate: nothing to do
    EXPECT_EQ(queue.Pending(), 0u);
    // Only 44100 and 48000 are accepted: 96000 and 44100.5 are illegal, and a float, 4 bytes
    // instead of a double's 8, is a size error; none of them queues anything.
    EXPECT_EQ(host.Set(2, nsrt, 96000.0), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(host.Set(2, nsrt, 44100.5), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(host.Set(2, nsrt, 48000.0f), kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(queue.Pending(), 0u);

    EXPECT_EQ(host.Set(2, nsrt, 48000.0), 0);
    double rate = 0;
    EXPECT_EQ(host.Get(2, nsrt, rate), 0);
    EXPECT_EQ(rate, 44100.0); // queued, not applied
    EXPECT_TRUE(host.PendingConfigurationChanges().empty());

    // Running the queue hands the request to the host: one pending change whose action is the new
    // rate, 48000.
    EXPECT_EQ(queue.RunAll(), 1u);
    EXPECT_EQ(host.PendingConfigurationChanges(), std::vector<uint64_t>{48000});
    EXPECT_EQ(host.Get(2, nsrt, rate), 0);
    EXPECT_EQ(rate, 44100.0); // the host has not answered yet

    // Only when the host performs the change does the device report 48000.
    EXPECT_EQ(host.PerformConfigurationChanges(), std::vector<OSStatus>{0});
    EXPECT_EQ(host.Get(2, nsrt, rate), 0);
    EXPECT_EQ(rate, 48000.0);
    // An exported getter, looked up by name, must agree with the property.
    auto getRate = reinterpret_cast<double (*)()>(host.Symbol("getDevice_SampleRate"));
    ASSERT_NE(getRate, nullptr);
    EXPECT_EQ(getRate(), 48000.0);

    // Setting a stream format, which only 44100 passes, asks to go back.
    EXPECT_EQ(host.Set(3, AudioPlugInHost::Address('sfmt'), kFormat), 0);
    EXPECT_EQ(queue.RunAll(), 1u);
    EXPECT_EQ(host.PendingConfigurationChanges(), std::vector<uint64_t>{44100});
    EXPECT_EQ(host.PerformConfigurationChanges(), std::vector<OSStatus>{0});
    EXPECT_EQ(host.Get(2, nsrt, rate), 0);
    EXPECT_EQ(rate, 44100.0);
}

// Without a ManualWorkQueue the request goes through the real worker, so the test waits for it to
// go idle before looking.
TEST(SampleRate, RequestReachesTheHostThroughTheWorkerQueue)
{
    AudioPlugInHost host;
    ASSERT_EQ(host.Initialize(), 0);
    EXPECT_EQ(host.Set(2, AudioPlugInHost::Address('nsrt'), 48000.0), 0);
    ASSERT_TRUE(APQueueWaitIdle(10000));
    EXPECT_EQ(host.PendingConfigurationChanges(), std::vector<uint64_t>{48000});
}

TEST(SampleRate, ConfigurationChangeAcceptsOnlyTheTwoRatesOfTheDevice)
{
    AudioPlugInHost host;
    ASSERT_EQ(host.Initialize(), 0);
    const AudioServerPlugInDriverInterface& api = host.Interface();
    // 96000 on the device, or any rate on object 3, is refused with kAudioHardwareBadObjectError;
    // aborting on the device succeeds and leaves the rate at 44100.
    EXPECT_EQ(api.PerformDeviceConfigurationChange(host.Driver(), 2, 96000, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ(api.PerformDeviceConfigurationChange(host.Driver(), 3, 48000, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ(api.AbortDeviceConfigurationChange(host.Driver(), 2, 48000, nullptr), 0);
    EXPECT_EQ(api.AbortDeviceConfigurationChange(host.Driver(), 4, 48000, nullptr), kAudioHardwareBadObjectError);
    double rate = 0;
    EXPECT_EQ(host.Get(2, AudioPlugInHost::Address('nsrt'), rate), 0);
    EXPECT_EQ(rate, 44100.0);
}

TEST(StreamFormat, OnlyTheDeviceFormatPasses)
{
    ManualWorkQueue queue;
    AudioPlugInHost host;
    ASSERT_EQ(host.Initialize(), 0);

    AudioStreamBasicDescription at48k = kFormat;
    at48k.mSampleRate = 48000.0;
    AudioStreamBasicDescription floats = kFormat;
    floats.mFormatFlags = 9;
    AudioStreamBasicDescription mono = kFormat;
    mono.mChannelsPerFrame = 1;
    AudioStreamBasicDescription otherId = kFormat;
    otherId.mFormatID = 'aac ';
    AudioStreamBasicDescription reserved = kFormat;
    reserved.mReserved = 7; // not part of the check

    // Each case sets one format on a stream; 40 is sizeof(AudioStreamBasicDescription), and 36
    // leaves out its last field.
    struct Case {
        const char* name;
        AudioObjectID stream;
        AudioObjectPropertySelector selector;
        AudioStreamBasicDescription format;
        uint32_t size;
        OSStatus status;
    } cases[] = {
        {"own_format", 3, 'sfmt', kFormat, 40, 0},
        {"own_physical", 4, 'pft ', kFormat, 40, 0},
        {"reserved_ignored", 4, 'sfmt', reserved, 40, 0},
        {"rate_48000", 3, 'sfmt', at48k, 40, kAudioHardwareIllegalOperationError},
        {"float_flags", 4, 'sfmt', floats, 40, kAudioDeviceUnsupportedFormatError},
        {"mono", 3, 'pft ', mono, 40, kAudioDeviceUnsupportedFormatError},
        {"other_format_id", 3, 'sfmt', otherId, 40, kAudioDeviceUnsupportedFormatError},
        {"short_data", 3, 'sfmt', kFormat, 36, kAudioHardwareBadPropertySizeError},
    };
    // A wrong rate is an illegal operation, while any other difference is an unsupported format;
    // the reserved field is not compared.
    for (const Case& c : cases) {
        EXPECT_EQ(host.SetData(c.stream, AudioPlugInHost::Address(c.selector), &c.format, c.size), c.status) << c.name;
    }
    EXPECT_EQ(queue.Pending(), 0u); // the rate already matches
    std::vector<uint8_t> data;
    EXPECT_EQ(host.Data(3, AudioPlugInHost::Address('sfmt'), 40, data), 0);
    EXPECT_EQ(data, Raw(kFormat)); // nothing stored
}

TEST(StreamActive, ChangeIsReportedOnceAfterTheSet)
{
    AudioPlugInHost host;
    ASSERT_EQ(host.Initialize(), 0);
    const AudioObjectPropertyAddress sact = AudioPlugInHost::Address('sact');
    EXPECT_EQ(host.Set(4, sact, uint32_t{1}), 0); // already active
    EXPECT_TRUE(host.PropertyChanges().empty());
    // The first 0 changes the flag and is reported; the second, equal to the stored value, is not.
    EXPECT_EQ(host.Set(4, sact, uint32_t{0}), 0);
    EXPECT_EQ(host.Set(4, sact, uint32_t{0}), 0);
    // A 2-byte value is a size error and changes nothing.
    EXPECT_EQ(host.Set(4, sact, uint16_t{1}), kAudioHardwareBadPropertySizeError);

    const auto changes = host.PropertyChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].objectID, 4u);
    ASSERT_EQ(changes[0].addresses.size(), 1u);
    EXPECT_EQ(changes[0].addresses[0].mSelector, uint32_t{'sact'});
    EXPECT_EQ(changes[0].addresses[0].mScope, kGlobal);
    EXPECT_EQ(changes[0].addresses[0].mElement, 0u);

    uint32_t active = 9;
    EXPECT_EQ(host.Get(4, sact, active), 0);
    EXPECT_EQ(active, 0u);
    EXPECT_EQ(host.Get(3, sact, active), 0);
    EXPECT_EQ(active, 1u); // the other stream keeps its flag
}

TEST(Mute, MutingTwiceReportsTheChangeOnce)
{
    AudioPlugInHost host;
    ASSERT_EQ(host.Initialize(), 0);
    const AudioObjectPropertyAddress bcvl = AudioPlugInHost::Address('bcvl');
    // The mute value is stored as 1 whatever non-zero value sets it, so setting 7 after 1 is no
    // change and reports nothing.
    EXPECT_EQ(host.Set(5, bcvl, uint32_t{1}), 0);
    EXPECT_EQ(host.Set(5, bcvl, uint32_t{7}), 0); // any non-zero value mutes
    // One byte instead of four is a size error.
    EXPECT_EQ(host.Set(5, bcvl, uint8_t{0}), kAudioHardwareBadPropertySizeError);

    auto changes = host.PropertyChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].objectID, 5u);
    ASSERT_EQ(changes[0].addresses.size(), 1u);
    EXPECT_EQ(changes[0].addresses[0].mSelector, uint32_t{'bcvl'});
    EXPECT_EQ(changes[0].addresses[0].mScope, kGlobal);

    uint32_t muted = 0;
    EXPECT_EQ(host.Get(5, bcvl, muted), 0);
    EXPECT_EQ(muted, 1u);
    // The exported getter must give the same muted state as the property.
    auto getMute = reinterpret_cast<uint8_t (*)()>(host.Symbol("getMute_Output_Master_Value"));
    ASSERT_NE(getMute, nullptr);
    EXPECT_EQ(getMute(), 1);

    // Unmuting is a change, reported as the second one.
    EXPECT_EQ(host.Set(5, bcvl, uint32_t{0}), 0);
    EXPECT_EQ(host.PropertyChanges().size(), 2u);
    EXPECT_EQ(host.Get(5, bcvl, muted), 0);
    EXPECT_EQ(muted, 0u);
}

// ---- initialisation and storage ----

struct BoxCase {
    const char* name;
    std::function<APTypeRef()> stored; // null: nothing stored
    // Whether the plug-in must list device 2 after Initialize.
    bool published;
};

void PrintTo(const BoxCase& box, std::ostream* os) { *os << box.name; }

class BoxAcquiredTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxAcquiredTest, DeviceListFollowsTheStoredFlag)
{
    const BoxCase& c = GetParam();
    AudioPlugInHost host;
    // The value under the stored key is taken up during Initialize, so it must be stored before
    // that call.
    APTypeRef value = c.stored ? c.stored() : nullptr;
    if (value != nullptr) {
        // SetStorage gets an extra reference of ours, which then counts as the host's.
        host.SetStorage(kPlugIn_BoxAcquiredKey, APRetain(value));
    }
    ASSERT_EQ(host.Initialize(), 0);
    // Immortal values report UINT32_MAX and are skipped; for the others, 2 means the plug-in let
    // go of whatever reference it took.
    if (value != nullptr && APGetRetainCount(value) != UINT32_MAX) {
        EXPECT_EQ(APGetRetainCount(value), 2u); // ours and the host's: the plug-in released its copy
    }
    APRelease(value);

    const AudioObjectPropertyAddress devices = AudioPlugInHost::Address('dev#');
    // 99 matches neither expected size, so an unwritten size fails.
    uint32_t size = 99;
    EXPECT_EQ(host.Size(1, devices, size), 0);
    std::vector<uint8_t> data;
    EXPECT_EQ(host.Data(1, devices, 8, data), 0);
    if (c.published) {
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(data, U32s({2}));
    } else {
        EXPECT_EQ(size, 0u);
        EXPECT_TRUE(data.empty());
    }
    // The device itself still answers; it is only not listed.
    uint32_t klass = 0;
    EXPECT_EQ(host.Get(2, AudioPlugInHost::Address('clas'), klass), 0);
}

// A missing value lists the device; false, the number 0 and 0.5 hide it; true, 7 and the string
// "0" list it.
INSTANTIATE_TEST_SUITE_P(
    Storage, BoxAcquiredTest,
    ::testing::Values(BoxCase{"nothing_stored", nullptr, true},
                      BoxCase{"false", [] { return APTypeRef(APBooleanGet(false)); }, false},
                      BoxCase{"true", [] { return APTypeRef(APBooleanGet(true)); }, true},
                      BoxCase{"number_0", [] { return APTypeRef(APNumberCreateInt64(nullptr, 0)); }, false},
                      BoxCase{"number_7", [] { return APTypeRef(APNumberCreateInt64(nullptr, 7)); }, true},
                      BoxCase{"fraction_below_1", [] { return APTypeRef(APNumberCreateFloat64(nullptr, 0.5)); }, false},
                      BoxCase{"string", [] { return APTypeRef(APStringCreateWithUTF8(nullptr, "0")); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lifecycle, FactoryAndInterfaceLookups)
{
    // The factory function name is read from the bundle's Info.plist.
    EXPECT_EQ(AudioPlugInHost::FactoryNameFromInfoPlist(), "ZKAudio_Create");

    AudioPlugInHost host;
    AudioServerPlugInFactoryFunction factory = host.Factory();
    // The factory gives nothing for a type UUID other than the plug-in type (here the driver
    // interface UUID), or for none at all.
    APUUIDRef otherType = APUUIDCreateFromBytes(nullptr, APUUIDBytes kAudioServerPlugInDriverInterfaceUUIDBytes);
    EXPECT_EQ(factory(nullptr, otherType), nullptr);
    EXPECT_EQ(factory(nullptr, nullptr), nullptr);
    APRelease(otherType);
    // An exported getter for the driver reference must return the same reference the host holds.
    auto driverRef = reinterpret_cast<AudioServerPlugInDriverRef (*)()>(host.Symbol("getAudioServerPlugInDriverRef"));
    ASSERT_NE(driverRef, nullptr);
    EXPECT_EQ(driverRef(), host.Driver());

    const AudioServerPlugInDriverInterface& api = host.Interface();
    void* out = nullptr;
    // IUnknown gives back the driver itself; the plug-in type UUID is not an interface; a null
    // result pointer and a foreign driver are refused.
    EXPECT_EQ(api.QueryInterface(host.Driver(), APUUIDBytes IUnknownUUIDBytes, &out), 0);
    EXPECT_EQ(out, host.Driver());
    EXPECT_EQ(api.QueryInterface(host.Driver(), APUUIDBytes kAudioServerPlugInTypeUUIDBytes, &out), E_NOINTERFACE);
    EXPECT_EQ(api.QueryInterface(host.Driver(), APUUIDBytes IUnknownUUIDBytes, nullptr), kAudioHardwareIllegalOperationError);
    AudioServerPlugInDriverInterface* otherTable = nullptr;
    EXPECT_EQ(api.QueryInterface(&otherTable, APUUIDBytes IUnknownUUIDBytes, &out), kAudioHardwareBadObjectError);

    // The host's query and ours hold two references.
    EXPECT_EQ(api.AddRef(host.Driver()), 3u);
    EXPECT_EQ(api.Release(host.Driver()), 2u);
    EXPECT_EQ(api.Release(host.Driver()), 1u);
    EXPECT_EQ(api.Release(host.Driver()), 0u);
    EXPECT_EQ(api.Release(host.Driver()), 0u); // never below 0
    // A foreign driver answers 0; the last AddRef brings the count back to 1.
    EXPECT_EQ(api.AddRef(&otherTable), 0u);
    EXPECT_EQ(api.AddRef(host.Driver()), 1u);

    // Devices cannot be created or destroyed; clients may be added to and removed from device 2
    // only.
    EXPECT_EQ(api.CreateDevice(host.Driver(), nullptr, nullptr, nullptr), kAudioHardwareUnsupportedOperationError);
    EXPECT_EQ(api.DestroyDevice(host.Driver(), 2), kAudioHardwareUnsupportedOperationError);
    EXPECT_EQ(api.AddDeviceClient(host.Driver(), 2, nullptr), 0);
    EXPECT_EQ(api.RemoveDeviceClient(host.Driver(), 2, nullptr), 0);
    EXPECT_EQ(api.AddDeviceClient(host.Driver(), 1, nullptr), kAudioHardwareBadObjectError);
    // Initialize with a foreign driver reference is refused.
    EXPECT_EQ(api.Initialize(reinterpret_cast<AudioServerPlugInDriverRef>(&otherTable), nullptr),
              kAudioHardwareBadObjectError);
}

} // namespace

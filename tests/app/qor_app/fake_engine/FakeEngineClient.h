#pragma once
// The test side of the fake engine: its control interface, reached through
// the same library the driver opened (same absolute path, same handle), and
// a fixture that points the driver at a test bundle tree.
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

#include "app/qor_app/Model/Driver/QuorvUtilsDriver.h"
#include "fake_engine/FakeEngineControl.h"
#include "support/EventWaits.h"

namespace lumora::test {

inline FakeEngineControl& FakeEngineIn(const std::string& contents)
{
    const std::string path = contents + "/" + lumora::app::kEngineLibraryInContents;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw std::runtime_error("fake engine not found: " + path);
    auto control = reinterpret_cast<FakeEngineControl* (*)()>(dlsym(library, "FakeEngine_Control"));
    if (!control)
        throw std::runtime_error("not a fake engine: " + path);
    return *control();
}

class FakeEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lumora::app::QuorvUtilsDriver::SetBundleContentsFolderForTesting(std::string(FAKE_ENGINE_CONTENTS));
        engine().reset();
    }
    void TearDown() override
    {
        DrainEvents();
        engine().reset();
        lumora::app::QuorvUtilsDriver::SetBundleContentsFolderForTesting(std::nullopt);
    }
    static FakeEngineControl& engine() { return FakeEngineIn(FAKE_ENGINE_CONTENTS); }
};

inline _PjInfo MakeRecord(int id, const std::wstring& name, const std::wstring& address = L"192.0.2.20")
{
    _PjInfo record{};
    record.id = id;
    std::wcsncpy(record.name, name.c_str(), 63);
    std::wcsncpy(record.ipAddress, address.c_str(), 45);
    record.isFindManualMode = 1;
    return record;
}

} // namespace lumora::test

#pragma once
// A multi-user manager made through the manager factory, with the projection
// controller whose engine callback records every notice, and connect lists
// built from projector records on this program's loopback block.
//
// The recording callback never calls back into the manager: the connect
// status notices are posted while the status lock is held.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConnectSequenceTestSupport.h"
#include "Engine/common/ProjectorFunctionFlags.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/CProjectorManagerTRV10.h"
#include "Engine/common/CProjectorTRV10.h"
#include "Engine/common/ProjectionControlRecords.h"
#include "Engine/common/VaskProjectionNotice.h"
#include "support/LoopbackBlock.h"
#include "support/OwnedClock.h"

namespace trv10_test {

struct Notice {
    int code = 0;
    int size = 0;
    bool hasData = false;
    alignas(8) CONNECT_RETINFO record{}; // packed: aligned here so fields can be read by reference
    std::vector<unsigned char> bytes;
};

class NoticeRecorder {
public:
    static int32_t Callback(void* context, int code, void* data, int size)
    {
        auto* self = static_cast<NoticeRecorder*>(context);
        Notice notice;
        notice.code = code;
        notice.size = size;
        notice.hasData = data != nullptr;
        if (data && size > 0) {
            notice.bytes.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
            std::memcpy(&notice.record, data,
                        std::min<size_t>(static_cast<size_t>(size), sizeof notice.record));
        }
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_notices.push_back(notice);
        return 0;
    }
    std::vector<Notice> All()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notices;
    }
    std::vector<Notice> Of(int code)
    {
        std::vector<Notice> out;
        for (const Notice& notice : All())
            if (notice.code == code)
                out.push_back(notice);
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notices.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Notice> m_notices;
};

struct ProjectorSetup {
    int id;
    int host; // 127.a.b.host
    uint32_t version = 2;
    std::vector<uint8_t> unique = {0, 0, 0, 0, 0, 1};
    uint32_t maxUsers = 0;
    uint32_t status = 1;
    bool dynamicByte = false;
    uint32_t multiPCFlags = 0; // the capability's flag byte: bit 1 moderation, bit 2 delivery
};

class ManagerBench : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller.SetEngineCallback(&NoticeRecorder::Callback, &notices);
        manager.reset(dynamic_cast<CProjectorManagerTRV10*>(
            CProjectorManager::CreateProjectorManager(&controller, CProjectorManager::kApplicationTypeTRV10)));
        ASSERT_TRUE(manager);
        manager->SetNetworkManager(&network);
    }
    void TearDown() override { manager.reset(); }

    void AddProjector(const ProjectorSetup& setup)
    {
        _CProjectorInfo info;
        info.m_ProjectorID = setup.id;
        const std::wstring name = L"PJ" + std::to_wstring(setup.id);
        std::wcsncpy(info.m_szProjectorName, name.c_str(), kProjectorNameLength - 1);
        info.m_cLocalIPAddr.SetAddr(lumora::test::LoopbackAddress(1).c_str());
        info.m_cProjectorIPAddr.SetAddr(lumora::test::LoopbackAddress(setup.host).c_str());
        info.m_nMultiPCMaxVersion = setup.version;
        std::memcpy(info.m_ucUniqueInfo, setup.unique.data(), kProjectorUniqueInfoSize);
        info.m_nMaxUserNum = setup.maxUsers;
        info.m_nStatus = setup.status;
        info.m_bDynamicClientResolution = setup.dynamicByte;
        info.m_nMultiPCFunction = setup.multiPCFlags;
        // The function flags a search derives from that byte.
        info.m_nFunctionFlags = kProjectorFunctionBase;
        if (setup.multiPCFlags != 0)
            info.m_nFunctionFlags |= kProjectorFunctionMultiPC;
        if (setup.multiPCFlags & 2u)
            info.m_nFunctionFlags |= kProjectorFunctionModerator;
        ASSERT_EQ(manager->AddProjector(&info), 0);
        ASSERT_NE(manager->GetProjector(setup.id), nullptr);
    }

    CProjectorTRV10* Projector(int id) { return dynamic_cast<CProjectorTRV10*>(manager->GetProjector(id)); }

    // A connect list of the ids, in order.
    std::vector<unsigned char> List(const std::vector<int>& ids, int connectMode = 0, bool noControlPad = false)
    {
        std::vector<unsigned char> bytes(ConnectProjListSize(static_cast<uint32_t>(ids.size())), 0);
        auto* list = reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(bytes.data());
        list->nSize = static_cast<uint32_t>(bytes.size());
        list->nConnectMode = connectMode;
        list->bNoControlPad = noControlPad ? 1 : 0;
        list->nCount = static_cast<uint32_t>(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            _TRVENGINE_CONNECTPROJ_ENTRY* entry = CProjectorManagerNetwork::ConnectEntry(list, static_cast<uint32_t>(i));
            entry->nSize = sizeof *entry;
            entry->nProjectorID = ids[i];
            std::wcsncpy(entry->wszKeyword, L"KEY", 16);
        }
        return bytes;
    }
    static _TRVENGINE_CONNECTPROJLIST* AsList(std::vector<unsigned char>& bytes)
    {
        return reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(bytes.data());
    }

    // A test's engine clock (engineClock.Install<...>()). Declared first:
    // goes after the manager, the controller and every thread they ran.
    lumora::test::OwnedClock engineClock;
    NoticeRecorder notices;
    CProjectionController controller;
    lumora::test::FakeNetworkManager network;
    std::unique_ptr<CProjectorManagerTRV10> manager;
};

} // namespace trv10_test

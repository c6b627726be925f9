/*
 * Builds a test bench around the older-generation manager. The projection controller's engine
 * callback feeds a NoticeRecorder, and the manager is a RecordingManagerTRV that copies each
 * notice passed to its CallbackMessage before handing it to the base class. Tests add projectors
 * on loopback addresses and build connect lists of projector ids. Post injects a connect result
 * record as if a projector had sent it, and EngineIds then reads back which projector ids reached
 * the engine under a code. SetUp wires the callback, creates and initializes the manager and gives
 * it the fake network manager, so every other helper needs it to have run.
 */
#pragma once
// The older generation's manager with the projection controller whose engine
// callback records every notice; the manager records what its projectors post
// to it. Projector records and connect lists on this program's loopback block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConnectSequenceTestSupport.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/CProjectorManagerTRV.h"
#include "Engine/common/CProjectorTRV.h"
#include "Engine/common/ProjectionControlRecords.h"
#include "Engine/common/VaskProjectionNotice.h"
#include "ProjectorTRV10TestSupport.h"
#include "support/LoopbackBlock.h"

namespace trv_test {

using trv10_test::Notice;
using trv10_test::NoticeRecorder;

// The manager as the factory makes it, keeping a copy of each notice that
// reaches its own CallbackMessage.
class RecordingManagerTRV : public CProjectorManagerTRV {
public:
    // The copy is made inside an inner scope, so m_mutex is released before the base class runs. A
    // nested call back into this override from the base handler therefore cannot block on the
    // non-recursive mutex. The base class's return value is passed back unchanged.
    int CallbackMessage(int code, void* data, int size) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Notice notice;
            notice.code = code;
            notice.size = size;
            notice.hasData = data != nullptr;
            if (data && size > 0) {
                notice.bytes.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
                // record takes at most its own size of leading bytes. A shorter notice leaves the
                // rest of record zero, while bytes keeps the full payload.
                std::memcpy(&notice.record, data, std::min<size_t>(static_cast<size_t>(size), sizeof notice.record));
            }
            m_received.push_back(notice);
        }
        return CProjectorManagerTRV::CallbackMessage(code, data, size);
    }
    // Copies matching notices in arrival order under the lock, so a test can read them while other
    // threads keep posting.
    std::vector<Notice> Received(int code)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Notice> out;
        for (const Notice& notice : m_received)
            if (notice.code == code)
                out.push_back(notice);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<Notice> m_received;
};

// Zeroes the whole record, padding included, before setting fields, so unset fields compare as 0.
// The casts wrap negative values: a projectorId of -1 is stored as 0xFFFFFFFF, and EngineIds casts
// it back to -1.
inline CONNECT_RETINFO RetInfo(int code, int projectorId, int retCode, int category = 0, int cause = 0)
{
    CONNECT_RETINFO record;
    std::memset(&record, 0, sizeof record);
    record.nSize = kConnectRetInfoSize;
    record.nMessageCode = static_cast<uint32_t>(code);
    record.nProjectorID = static_cast<uint32_t>(projectorId);
    record.nRetCode = retCode;
    record.nRetCategory = category;
    record.nRetCause = cause;
    return record;
}

class TRVBench : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller.SetEngineCallback(&NoticeRecorder::Callback, &notices);
        // Made directly, not through CreateProjectorManager, so that the manager is the recording
        // subclass. Initialize then supplies the controller and the older generation's application
        // type.
        manager = std::make_unique<RecordingManagerTRV>();
        manager->Initialize(&controller, CProjectorManager::kApplicationTypeTRV);
        manager->SetNetworkManager(&network);
    }
    // Destroys the manager before the recorder, controller and network members it was given
    // pointers to, because those members are destroyed only after TearDown returns.
    void TearDown() override { manager.reset(); }

    // A projector at 127.a.b.`host` seen from the computer's 127.a.b.`local`.
    void AddProjector(int id, int host, int local = 1)
    {
        _CProjectorInfo info;
        info.m_ProjectorID = id;
        const std::wstring name = L"PJ" + std::to_wstring(id);
        std::wcsncpy(info.m_szProjectorName, name.c_str(), kProjectorNameLength - 1);
        info.m_cLocalIPAddr.SetAddr(lumora::test::LoopbackAddress(local).c_str());
        // The /24 mask with the default local of 1 puts a projector at host 5 in the same subnet
        // as the computer, for example 127.a.b.1 and 127.a.b.5.
        info.m_cLocalSubnetMask.SetAddr("255.255.255.0");
        info.m_cProjectorIPAddr.SetAddr(lumora::test::LoopbackAddress(host).c_str());
        info.m_nMinImageWidth = 1024;
        info.m_nMinImageHeight = 768;
        // ASSERT_ failures return only from this void helper, so the calling test keeps running
        // unless it checks HasFatalFailure.
        ASSERT_EQ(manager->AddProjector(&info), 0);
        ASSERT_NE(Projector(id), nullptr);
    }
    // Yields nullptr both for an unknown id and for a projector that is not a CProjectorTRV, so
    // the check in AddProjector catches either case.
    CProjectorTRV* Projector(int id) { return dynamic_cast<CProjectorTRV*>(manager->GetProjector(id)); }

    // Builds a zero-filled list whose nSize is the whole buffer from ConnectProjListSize. Entries
    // are located through ConnectEntry rather than by indexing. Fields not set here, such as
    // display ids, stay zero, and an empty id list gives just a header with nCount 0.
    std::vector<unsigned char> List(const std::vector<int>& ids, int connectMode = 0)
    {
        std::vector<unsigned char> bytes(ConnectProjListSize(static_cast<uint32_t>(ids.size())), 0);
        auto* list = reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(bytes.data());
        list->nSize = static_cast<uint32_t>(bytes.size());
        list->nConnectMode = connectMode;
        list->nCount = static_cast<uint32_t>(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            _TRVENGINE_CONNECTPROJ_ENTRY* entry = CProjectorManagerNetwork::ConnectEntry(list, static_cast<uint32_t>(i));
            entry->nSize = sizeof *entry;
            entry->nProjectorID = ids[i];
            // wcsncpy copies KEY with its terminator and pads the rest of the 16 wide characters
            // with zeros.
            std::wcsncpy(entry->wszKeyword, L"KEY", 16);
        }
        return bytes;
    }
    // The pointer is valid only while the vector lives and is not resized.
    static _TRVENGINE_CONNECTPROJLIST* AsList(std::vector<unsigned char>& bytes)
    {
        return reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(bytes.data());
    }

    // The record lives on the stack for the call only. Calling the manager's own CallbackMessage
    // means the recording override sees it before the base class, and the result is what the base
    // class returns.
    int Post(int code, int projectorId, int retCode, int category = 0, int cause = 0)
    {
        CONNECT_RETINFO record = RetInfo(code, projectorId, retCode, category, cause);
        return manager->CallbackMessage(code, &record, static_cast<int>(sizeof record));
    }
    // The projector ids of the engine's notices of `code`, in order.
    std::vector<int> EngineIds(int code)
    {
        // Reads the id from each notice's copied record. A notice too short to carry one reports
        // 0, because record starts zeroed.
        std::vector<int> ids;
        for (const Notice& notice : notices.Of(code))
            ids.push_back(static_cast<int32_t>(notice.record.nProjectorID));
        return ids;
    }

    // Declared before the controller and manager so it is destroyed after them; the controller was
    // handed its address as the callback context.
    NoticeRecorder notices;
    CProjectionController controller;
    lumora::test::FakeNetworkManager network;
    std::unique_ptr<RecordingManagerTRV> manager;
};

} // namespace trv_test

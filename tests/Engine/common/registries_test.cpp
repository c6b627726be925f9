// Memory manager, memory class types, unique ids and chunk lists.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Engine/common/CDataClass.h"
#include "Engine/common/CMakeUniqueID.h"
#include "Engine/common/CMemList.h"
#include "Engine/common/CMemoryManager.h"
#include "Engine/common/IModuleInterface.h"

namespace {

// AllocMem is expected to return distinct, non-null, zero-filled blocks, even for size zero.
// FreeMem is expected to return 0 for every pointer it is given: known, already freed, foreign or
// null.
TEST(MemoryManager, BlocksAreZeroFilledDistinctAndFreedOnce)
{
    CMemoryManager manager;
    // Two zero-size requests are made so the test can see that each gets its own address rather
    // than a shared one.
    auto* empty1 = static_cast<unsigned char*>(manager.AllocMem(0));
    auto* empty2 = static_cast<unsigned char*>(manager.AllocMem(0));
    auto* block = static_cast<unsigned char*>(manager.AllocMem(64));
    ASSERT_NE(empty1, nullptr);
    ASSERT_NE(empty2, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(empty1, empty2);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0) << i;
    // A negative size such as -1 gets nullptr instead of a block.
    EXPECT_EQ(manager.AllocMem(-1), nullptr);

    EXPECT_EQ(manager.FreeMem(empty1), 0);
    EXPECT_EQ(manager.FreeMem(empty1), 0); // second free does nothing (ASan would see a double free)
    int notOurs = 0;
    // An address the manager never handed out also gets 0, so FreeMem's result does not tell known
    // pointers from unknown ones.
    EXPECT_EQ(manager.FreeMem(&notOurs), 0);
    EXPECT_EQ(manager.FreeMem(nullptr), 0);
    // empty2 and block are freed by the destructor (LeakSanitizer checks).
}

// SetMemoryClassType keeps the first type recorded for an address. A second set on &a still
// returns 0, but GetMemoryClassType goes on reporting 0, not 1. Unknown and null addresses report
// -1.
TEST(DataClass, FirstTypeStaysAndUnknownPointersAreMinusOne)
{
    CDataClass types;
    int a = 0, b = 0;
    EXPECT_EQ(types.GetMemoryClassType(&a), -1);
    EXPECT_EQ(types.SetMemoryClassType(&a, 0), 0);
    EXPECT_EQ(types.SetMemoryClassType(&a, 1), 0);
    EXPECT_EQ(types.GetMemoryClassType(&a), 0);
    EXPECT_EQ(types.SetMemoryClassType(&b, 1), 0);
    EXPECT_EQ(types.GetMemoryClassType(&b), 1);
    // A null address is refused by both the setter and the getter with -1.
    EXPECT_EQ(types.SetMemoryClassType(nullptr, 1), -1);
    EXPECT_EQ(types.GetMemoryClassType(nullptr), -1);

    // Taken once freed: the address may then be recorded with another type.
    EXPECT_EQ(types.TakeMemoryClassType(&a), 0);
    // TakeMemoryClassType returned the recorded type 0 and removed the entry, so the address is
    // unknown again and a second take reports -1.
    EXPECT_EQ(types.GetMemoryClassType(&a), -1);
    EXPECT_EQ(types.TakeMemoryClassType(&a), -1);
    // Because the entry was taken, the new type 1 is recorded instead of being ignored like the
    // earlier second set.
    EXPECT_EQ(types.SetMemoryClassType(&a, 1), 0);
    EXPECT_EQ(types.GetMemoryClassType(&a), 1);
    EXPECT_EQ(types.TakeMemoryClassType(nullptr), -1);
}

// MakeID numbers keys in the order they are first seen. A gets 0 and B gets 1, and asking for A
// again returns its existing 0 rather than a new id.
TEST(MakeUniqueID, KeysGetSequentialIdsAndUpdateMovesAnId)
{
    CMakeUniqueID ids;
    wchar_t a[] = L"A", b[] = L"B", c[] = L"C";
    EXPECT_EQ(ids.MakeID(a), 0);
    EXPECT_EQ(ids.MakeID(b), 1);
    EXPECT_EQ(ids.MakeID(a), 0);
    // UpdateMakeIDInfo(1, c) moves id 1 from B to C. B is then an unseen key and receives the next
    // id, 2.
    EXPECT_TRUE(ids.UpdateMakeIDInfo(1, c));
    EXPECT_EQ(ids.MakeID(c), 1);
    EXPECT_EQ(ids.MakeID(b), 2);
    // No entry holds id 9: nothing changes.
    EXPECT_TRUE(ids.UpdateMakeIDInfo(9, a));
    EXPECT_EQ(ids.MakeID(a), 0);
}

// Moving A's id 0 onto B, which already has id 1, drops A's entry while B keeps 1. A and D then
// get 2 and 3, so the dropped 0 is not handed out again.
TEST(MakeUniqueID, UpdateToAKeyThatHasAnIdDropsTheMovedId)
{
    CMakeUniqueID ids;
    wchar_t a[] = L"A", b[] = L"B", d[] = L"D";
    EXPECT_EQ(ids.MakeID(a), 0);
    EXPECT_EQ(ids.MakeID(b), 1);
    EXPECT_TRUE(ids.UpdateMakeIDInfo(0, b)); // A's entry goes; B keeps 1
    EXPECT_EQ(ids.MakeID(b), 1);
    EXPECT_EQ(ids.MakeID(a), 2);
    EXPECT_EQ(ids.MakeID(d), 3);
}

// CMemList lays chunks back to back inside the one block sized by Init. Chunks of 60 and 40 fill
// the 100 bytes exactly, chunk 1 starts 60 bytes past chunk 0, and one more byte is refused with
// -1.
TEST(MemList, ChunksFollowEachOtherAndRefuseOverflow)
{
    CMemList list;
    ASSERT_TRUE(list.Init(100));
    EXPECT_EQ(list.GetInitializeSize(), 100u);
    EXPECT_EQ(list.Alloc(60), 0);
    EXPECT_EQ(list.Alloc(40), 1);
    EXPECT_EQ(list.GetPtr(0), list.GetFirstPtr());
    EXPECT_EQ(list.GetPtr(1), list.GetPtr(0) + 60);
    EXPECT_EQ(list.Alloc(1), -1);
    EXPECT_EQ(list.GetNum(), 2);
    EXPECT_EQ(list.GetAllSize(), 100u);

    // Clear drops the chunks but keeps the block, so a chunk of the full 100 bytes fits again as
    // index 0 at the block's start.
    list.Clear();
    EXPECT_EQ(list.GetNum(), 0);
    EXPECT_EQ(list.Alloc(100), 0);
    EXPECT_EQ(list.GetPtr(0), list.GetFirstPtr());
    // A size that would wrap the used size around is refused too.
    EXPECT_EQ(list.Alloc(static_cast<unsigned long>(-1)), -1);
    // The plain CMemList reports -1 from SetSize and AllocWithIndex; only the multi-thread class
    // gives them a use.
    EXPECT_EQ(list.SetSize(5, 0), -1);
    EXPECT_EQ(list.AllocWithIndex(0), -1);
}

TEST(MemList, InitZeroLeavesTheListReleased)
{
    CMemList list;
    ASSERT_TRUE(list.Init(16));
    EXPECT_EQ(list.Alloc(8), 0);
    // Init(0) returns false and also undoes the earlier Init(16): afterwards there is no block,
    // the size is 0, no chunks remain and allocation fails.
    EXPECT_FALSE(list.Init(0));
    EXPECT_EQ(list.GetFirstPtr(), nullptr);
    EXPECT_EQ(list.GetInitializeSize(), 0u);
    EXPECT_EQ(list.GetNum(), 0);
    EXPECT_EQ(list.Alloc(1), -1);
}

// AddData copies the bytes into a new chunk at the end of the used part. A zero-size chunk takes
// no room, so the next chunk starts at the same address.
TEST(MemList, DataIsCopiedAndAnEmptyChunkKeepsItsNeighboursSize)
{
    CMemList list;
    ASSERT_TRUE(list.Init(32));
    unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(list.AddData(bytes, 0), 0);   // empty chunk at the block's start
    EXPECT_EQ(list.AddData(bytes, 10), 1);  // starts at the same address
    EXPECT_EQ(list.GetPtr(0), list.GetPtr(1));
    EXPECT_EQ(list.GetSize(0), 0u);
    EXPECT_EQ(list.GetSize(1), 10u);
    EXPECT_EQ(std::memcmp(list.GetPtr(1), bytes, 10), 0);
    // 10 of the 32 bytes are used, so 23 more would need 33 and is refused; the chunk count stays
    // 2.
    EXPECT_EQ(list.AddData(bytes, 23), -1);
    EXPECT_EQ(list.GetNum(), 2);

    unsigned char other[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    // CopyData overwrites chunk 1 with as many bytes as that chunk holds, here 10.
    list.CopyData(1, other);
    EXPECT_EQ(std::memcmp(list.GetPtr(1), other, 10), 0);
}

// CMemListMultiThread keeps a size announced per index apart from the chunks. SetSize(size, index)
// records it and a later call replaces it. AllocWithIndex then makes a chunk of the announced
// size.
TEST(MemListMultiThread, AnnouncedSizesDecideChunksAndCopies)
{
    CMemListMultiThread list;
    // The base reference reaches CMemList's own Init, CopyData, Clear and GetPtr. The derived
    // class has members of the same names that act differently.
    CMemList& plain = list;
    ASSERT_TRUE(plain.Init(64));
    EXPECT_EQ(list.GetSize(3), 0u);
    // Index 3 has no announced size, yet a chunk is still made; it has size 0 and becomes chunk 0.
    EXPECT_EQ(list.AllocWithIndex(3), 0); // nothing announced: an empty chunk
    EXPECT_EQ(list.SetSize(16, 1), 1);
    EXPECT_EQ(list.SetSize(8, 1), 1);     // replaces
    EXPECT_EQ(list.AllocWithIndex(1), 1);
    // The empty chunk 0 took no room, so chunk 1 also starts at the block's start and the used
    // size is only its 8 bytes.
    EXPECT_EQ(plain.GetPtr(1), plain.GetFirstPtr());
    EXPECT_EQ(plain.GetAllSize(), 8u);

    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    // CopyData copies the size announced for the index (here 8 for index 1).
    plain.CopyData(1, bytes);
    EXPECT_EQ(std::memcmp(plain.GetPtr(1), bytes, 8), 0);
    // Byte 8 is still zero: only the announced 8 bytes were copied, not the 16 the source holds.
    EXPECT_EQ(plain.GetPtr(1)[8], 0);

    // The class's own Clear forgets the sizes only; the plain one the chunks.
    list.Clear();
    EXPECT_EQ(list.GetSize(1), 0u);
    EXPECT_EQ(plain.GetNum(), 2);
    plain.Clear();
    EXPECT_EQ(plain.GetNum(), 0);
    // The size announced here is forgotten by Release, while the block stays allocated, as the
    // non-null first pointer shows.
    list.SetSize(4, 2);
    list.Release();
    EXPECT_EQ(list.GetSize(2), 0u);
    EXPECT_NE(plain.GetFirstPtr(), nullptr);
}

// Eight threads each announce sizes for their own 200 indexes for three rounds. All of them also
// rewrite and read index -1 and read a neighbour's index, so the size table is shared under
// contention.
TEST(MemListMultiThread, SizesSetFromEightThreads)
{
    CMemListMultiThread list;
    ASSERT_TRUE(static_cast<CMemList&>(list).Init(1 << 20));
    constexpr int kThreads = 8;
    constexpr int kIndexesPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&list, t] {
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < kIndexesPerThread; ++i) {
                    // Thread t owns indexes t*200 to t*200+199, so no two threads write the same
                    // index apart from -1.
                    int index = t * kIndexesPerThread + i;
                    // Every thread also reads and rewrites a shared index.
                    list.SetSize(static_cast<unsigned long>(index + round), index);
                    // Every thread writes its own number t to index -1, so the final value is
                    // whichever thread wrote last, always below 8.
                    list.SetSize(static_cast<unsigned long>(t), -1);
                    (void)list.GetSize(-1);
                    (void)list.GetSize((index + 1) % (kThreads * kIndexesPerThread));
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The last round is 2, so every index must end at index + 2; for example, index 10 holds 12.
    for (int index = 0; index < kThreads * kIndexesPerThread; ++index)
        ASSERT_EQ(list.GetSize(index), static_cast<unsigned long>(index + 2)) << index;
    EXPECT_LT(list.GetSize(-1), static_cast<unsigned long>(kThreads));
    // Chunks are then allocated by one thread from the announced sizes.
    EXPECT_EQ(list.AllocWithIndex(10), 0);
    EXPECT_EQ(static_cast<CMemList&>(list).GetAllSize(), 12u);
}

// Deleting a derived module through an IModuleInterface pointer must run the derived destructor,
// which needs a virtual destructor in the interface.
TEST(ModuleInterface, DerivedModulesAreDeletedThroughIt)
{
    // The flag is static so the local struct's destructor can set it without a capture.
    static bool destroyed = false;
    struct Module : IModuleInterface {
        ~Module() override { destroyed = true; }
    };
    IModuleInterface* module = new Module;
    delete module;
    EXPECT_TRUE(destroyed);
}

} // namespace

/*
 * Presents several Capability blocks as one, answering each query with what all of them together
 * allow. Boolean queries go through everyBlock (all must agree) or someBlock (one suffices),
 * numeric ones are merged by combine through CapCalc as a minimum, maximum or least common
 * multiple, and encoding choices accept only encodings every block supports. Blocks are kept in
 * add order, which decides the answer wherever the first matching block wins, as with the movie
 * format queries. Printing and dumping simply walk the blocks in that order.
 */
#include "Engine/common/Capability/CapabilityList.h"

#include <algorithm>

#include "Engine/common/Capability/CapCalc.h"
#include "Engine/common/Capability/CapQueryRules.h"

namespace {

// All keeps every block's value; NonZero drops zeros so a block reporting 0 cannot become the
// result, e.g. values 0, 8, 4 with NonZero and Smallest give 4.
enum class Collect { All, NonZero };
enum class Combine { Smallest, Largest, Lcm };

// One value per block (or per block whose value is not 0), combined.
template <class Read>
int combine(const std::vector<Capability*>& blocks, Read read, Collect collect, Combine how)
{
    CapCalc calc;
    for (const Capability* block : blocks) {
        const int value = static_cast<int>(read(*block));
        if (collect == Collect::All || value != 0)
            calc.values.push_back(value);
    }
    switch (how) {
    case Combine::Smallest: return calc.calcMin();
    case Combine::Largest: return calc.calcMax();
    case Combine::Lcm: return calc.calcLcm();
    }
    return 0;
}

FILE* orStdout(FILE* out) { return out ? out : stdout; }

} // namespace

// Null blocks are skipped; the block count after the call is returned, so a null argument returns
// the unchanged count.
int CapabilityList::add(Capability* block)
{
    if (block)
        m_blocks.push_back(block);
    return static_cast<int>(m_blocks.size());
}

template <class Question>
bool CapabilityList::everyBlock(Question question) const
{
    // std::all_of is true on an empty range, so every everyBlock query answers true before any
    // block is added.
    return std::all_of(m_blocks.begin(), m_blocks.end(), [&](const Capability* block) { return question(*block); });
}

template <class Question>
bool CapabilityList::someBlock(Question question) const
{
    // std::any_of is false on an empty range, so someBlock queries answer false with no blocks.
    return std::any_of(m_blocks.begin(), m_blocks.end(), [&](const Capability* block) { return question(*block); });
}

#define LUMORA_CAPLIST_DEFINE_EVERY(name, blockQuery) \
    bool CapabilityList::name() const { return everyBlock([](const Capability& block) { return block.blockQuery(); }); }
// Each entry of LUMORA_CAPLIST_EVERY_BLOCK becomes a method that is true only when the named query
// is true for every block; the SOME list below needs just one block.
LUMORA_CAPLIST_EVERY_BLOCK(LUMORA_CAPLIST_DEFINE_EVERY)
#undef LUMORA_CAPLIST_DEFINE_EVERY

#define LUMORA_CAPLIST_DEFINE_SOME(name, blockQuery) \
    bool CapabilityList::name() const { return someBlock([](const Capability& block) { return block.blockQuery(); }); }
LUMORA_CAPLIST_SOME_BLOCK(LUMORA_CAPLIST_DEFINE_SOME)
#undef LUMORA_CAPLIST_DEFINE_SOME

bool CapabilityList::isSupportEncoding(unsigned char type, unsigned char sub) const
{
    return everyBlock([&](const Capability& block) { return block.isSupportEncoding(type, sub); });
}

bool CapabilityList::isSupportEncoding(unsigned short word) const
{
    // Low byte is the type and high byte the sub-type: 0x0207 asks for type 0x07, sub 0x02.
    return isSupportEncoding(static_cast<unsigned char>(word & 0xFF), static_cast<unsigned char>(word >> 8));
}

bool CapabilityList::isSupportResolutionID(unsigned char id) const
{
    return everyBlock([&](const Capability& block) { return block.isSupportResolutionID(id); });
}

bool CapabilityList::isSupportSendingMode(unsigned char mode) const
{
    return everyBlock([&](const Capability& block) { return block.isSupportSendingMode(mode); });
}

bool CapabilityList::isSupportVideoFormat(unsigned char format) const
{
    return everyBlock([&](const Capability& block) { return block.isSupportVideoFormat(format); });
}

#define LUMORA_CAPLIST_DEFINE_NUMBER(name, Type, blockQuery, collect, how)                                     \
    Type CapabilityList::name() const                                                                          \
    {                                                                                                          \
        return static_cast<Type>(combine(                                                                      \
            m_blocks, [](const Capability& block) { return block.blockQuery(); }, Collect::collect, Combine::how)); \
    }
// Each entry of LUMORA_CAPLIST_NUMBERS names the block query, the Collect rule and the Combine
// rule that merge the blocks' values, and the result is cast back to the entry's type.
LUMORA_CAPLIST_NUMBERS(LUMORA_CAPLIST_DEFINE_NUMBER)
#undef LUMORA_CAPLIST_DEFINE_NUMBER

unsigned short CapabilityList::getDataWidth(unsigned short depth) const
{
    // The smallest width over all blocks, so the result suits every block.
    return static_cast<unsigned short>(combine(
        m_blocks, [&](const Capability& block) { return block.getDataWidth(depth); }, Collect::All,
        Combine::Smallest));
}

unsigned short CapabilityList::getDataHeight(unsigned short depth) const
{
    return static_cast<unsigned short>(combine(
        m_blocks, [&](const Capability& block) { return block.getDataHeight(depth); }, Collect::All,
        Combine::Smallest));
}

// Limits of 2^31 and more do not fit the signed numbers CapCalc combines.
uint32_t CapabilityList::getMaxRectDataSize() const
{
    uint32_t smallest = 0;
    for (const Capability* block : m_blocks) {
        const uint32_t limit = block->getMaxRectDataSize();
        // A limit of 0 counts as none: with limits 0, 3000000000 and 65536 the result is 65536,
        // and it is 0 only when no block sets a limit.
        if (limit != 0 && (smallest == 0 || limit < smallest))
            smallest = limit;
    }
    return smallest;
}

unsigned short CapabilityList::getDataBpp(unsigned short depth) const
{
    CapCalc calc;
    for (const Capability* block : m_blocks)
        calc.values.push_back(block->getDataBpp(depth));
    // When blocks disagree, capquery's default for the depth replaces any single block's value.
    if (calc.isAllValueSame())
        return static_cast<unsigned short>(calc.values.front());
    return capquery::bppForDepth(depth);
}

bool CapabilityList::isPcResizeRequired(unsigned short width, unsigned short height) const
{
    // Compares the requested size with the smallest data width and height the blocks report;
    // getDataWidth and getDataHeight are passed the width and height themselves.
    return capquery::isPcResizeRequired(width, height, getDataWidth(width), getDataHeight(height));
}

bool CapabilityList::isHighQualityResizeRequired(unsigned short width, unsigned short height) const
{
    return capquery::isHighQualityResizeRequired(width, height, getDataWidth(width), getDataHeight(height),
                                                 isVolm2HoxeOnly());
}

unsigned int CapabilityList::getDesktopOverCheckFlag(unsigned short width, unsigned short height) const
{
    unsigned int flags = 0;
    // Bits are ORed, so a flag raised by any block is reported.
    for (const Capability* block : m_blocks)
        flags |= block->getDesktopOverCheckFlag(width, height);
    return flags;
}

namespace {

auto supportedByAll(const CapabilityList& list)
{
    return [&list](unsigned short word) { return list.isSupportEncoding(word); };
}

} // namespace

#define LUMORA_CAPLIST_ENCODING_CHOICE(name, rule) \
    LUMORA_CAP_DEFINE_ENCODING_CHOICE(CapabilityList, name, rule, isVolm2HoxeIncluding(), supportedByAll(*this))
// Each encoding choice treats an encoding as usable only when every block supports it, with
// isVolm2HoxeIncluding() as its other input.
LUMORA_CAP_ENCODING_CHOICES(LUMORA_CAPLIST_ENCODING_CHOICE)
#undef LUMORA_CAPLIST_ENCODING_CHOICE

const MovieSendingFormatInfo* CapabilityList::getMovieSendingFormatInfo(unsigned char format) const
{
    // The first block, in add order, that supports the format supplies the info; later blocks are
    // never consulted.
    for (const Capability* block : m_blocks)
        if (block->isSupportVideoFormat(format))
            return block->getMovieSendingFormatInfo(format);
    return nullptr;
}

const MovieSendingFormatInfoList* CapabilityList::getMovieSendingFormatInfoList() const
{
    // The first block that has a list supplies it, even if later blocks have different lists.
    for (const Capability* block : m_blocks)
        if (const MovieSendingFormatInfoList* list = block->getMovieSendingFormatInfoList())
            return list;
    return nullptr;
}

CapBytes CapabilityList::getClientResolutionIDs() const
{
    // Gathers each ID once, in the order first met, before keeping only those every block
    // supports.
    CapBytes seen;
    for (const Capability* block : m_blocks)
        for (unsigned char id : block->getClientResolutionIDs())
            if (std::find(seen.begin(), seen.end(), id) == seen.end())
                seen.push_back(id);
    CapBytes common;
    for (unsigned char id : seen)
        if (isSupportResolutionID(id))
            common.push_back(id);
    return common;
}

std::string CapabilityList::toString() const
{
    std::string text;
    for (const Capability* block : m_blocks)
        text += block->toString() + "\n\n";
    return text;
}

void CapabilityList::print(FILE* out) const
{
    // A null out sends the output to stdout.
    for (const Capability* block : m_blocks)
        block->print(orStdout(out));
}

void CapabilityList::dump(FILE* out) const
{
    for (const Capability* block : m_blocks) {
        // A newline is written before each block, so the first dump starts on a fresh line.
        std::fputs("\n", orStdout(out));
        block->dump(orStdout(out));
    }
}

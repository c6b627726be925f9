/*
 * Compresses a whole buffer into a gzip stream with zlib, or passes the call to a test hook when
 * one is installed. The hook is one process-wide std::function behind a mutex. Compress copies the
 * hook under the lock and calls the copy outside it, so installing a hook during a call does not
 * change that call. DeflateGzip starts the z_stream and ends it on every path, while
 * DeflateGzipStream grows the output until deflate reports the end of the stream.
 */
#include "Engine/common/CCompressGzip.h"

#include <mutex>
#include <new>
#include <utility>

#include <zlib.h>

namespace {

std::mutex& HookMutex()
{
    static std::mutex mutex;
    return mutex;
}

CCompressGzip::CompressFunction& Hook()
{
    static CCompressGzip::CompressFunction hook;
    return hook;
}

int DeflateGzipStream(z_stream& stream, const std::vector<unsigned char>& input, std::vector<unsigned char>& output)
{
    int result;
    // The output starts as large as the input. A 100000-byte input that deflates to 120000 bytes
    // fills it, gets one growth of kGrowBytes to 165536 bytes, then finishes.
    output.assign(input.size(), 0);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    for (;;) {
        if (stream.avail_out == 0) {
            // Out of room (or an empty input's empty output): grow and go on.
            const size_t written = output.size() - stream.avail_out;
            output.resize(written + CCompressGzip::kGrowBytes);
            stream.next_out = output.data() + written;
            stream.avail_out = static_cast<uInt>(CCompressGzip::kGrowBytes);
        }
        result = deflate(&stream, Z_FINISH);
        if (result == Z_STREAM_END)
            break;
        // Z_OK or Z_BUF_ERROR with all output used: more room is needed.
        if (result == Z_OK || (result == Z_BUF_ERROR && stream.avail_out == 0))
            continue;
        output.clear();
        return result;
    }
    // Trimming to total_out drops the unused tail of the last growth.
    output.resize(stream.total_out);
    return 0;
}

int DeflateGzip(const std::vector<unsigned char>& input, std::vector<unsigned char>& output)
{
    z_stream stream{};
    // Window bits 31: a 32 KiB window with the gzip wrapper.
    int result = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (result != Z_OK)
        return result;
    try {
        result = DeflateGzipStream(stream, input, output);
    } catch (const std::bad_alloc&) {
        output.clear();
        result = Z_MEM_ERROR;
    }
    deflateEnd(&stream); // ended on every path
    return result;
}

} // namespace

int CCompressGzip::Compress(const std::vector<unsigned char>& input, std::vector<unsigned char>& output)
{
    CompressFunction hook;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        hook = Hook();
    }
    if (hook)
        return hook(input, output);
    return DeflateGzip(input, output);
}

CCompressGzip::CompressFunction CCompressGzip::InstallCompressForTesting(CompressFunction compress)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    return std::exchange(Hook(), std::move(compress));
}

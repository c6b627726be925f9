#pragma once
// gzip compression of a whole buffer in one call, for the projector logs.
#include <functional>
#include <vector>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT CCompressGzip {
public:
    // 0 with `output` holding a gzip stream of `input`, or zlib's error code.
    int Compress(const std::vector<unsigned char>& input, std::vector<unsigned char>& output);

    // Test seam: replaces the compression of every CCompressGzip (null puts
    // zlib back); returns what it replaces.
    using CompressFunction = std::function<int(const std::vector<unsigned char>&, std::vector<unsigned char>&)>;
    static CompressFunction InstallCompressForTesting(CompressFunction compress);

    // The output grows by this many bytes whenever deflate runs out of room.
    static constexpr size_t kGrowBytes = 65536;
};

// Converts QDF2 drawing-data files into one PPTX presentation, the way the
// application does: qdf2pptx [-v] output.pptx input.qdf2 [input.qdf2 ...].
// For tests and benchmarks; not part of the installed product.
#include "common/Log.h"
#include "presentation/Qdf2Convert.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> readFile(const std::string& path)
{
    // Read at its size in one go: a large drawing is not copied again and
    // again while a buffer grows to hold it.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        throw std::runtime_error("cannot open " + path);
    }
    const std::streamoff size = file.tellg();
    if (size < 0) {
        throw std::runtime_error("cannot size " + path);
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
        throw std::runtime_error("cannot read " + path);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool verbose = false;
    if (!args.empty() && args.front() == "-v") {
        verbose = true;
        args.erase(args.begin());
    }
    if (args.size() < 2) {
        std::cerr << "usage: qdf2pptx [-v] output.pptx input.qdf2 [input.qdf2 ...]\n";
        return 2;
    }
    // Outside the application bundle the script assets are found in the
    // build's bundle tree.
    setenv("LUMORA_RESOURCES_DIR", LUMORA_RESOURCES_DIR, 0);

    using namespace qdf_conv;
    try {
        if (!verbose) {
            Log::setSink(nullptr);
        }
        auto converter = Qdf2Convert::createPresentationConverter();
        converter->init(PresentationParam{});
        for (size_t i = 1; i < args.size(); ++i) {
            const PresentationResult result = converter->parseQdf2FileFromBytes(PresentationParam::parseFromBytes(readFile(args[i])));
            for (const auto& [page, skipped] : result.skipElems()) {
                std::cerr << args[i] << ": " << page << ": " << skipped.size() << " element(s) left out\n";
            }
        }
        const PresentationResult result = converter->convert(PresentationParam::convert());
        std::ofstream out(args[0], std::ios::binary);
        out.write(reinterpret_cast<const char*>(result.presentationData().data()),
                  static_cast<std::streamsize>(result.presentationData().size()));
        if (!out) {
            std::cerr << "cannot write " << args[0] << "\n";
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << "qdf2pptx: conversion failed (" << typeid(error).name() << ") " << error.what()
                  << (verbose ? "" : "; -v shows the log") << "\n";
        return 1;
    }
    return 0;
}

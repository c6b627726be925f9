#pragma once
// Run-time binding of the resize library: loaded from the Frameworks folder
// of the application bundle this code was loaded from (never the working
// directory), its entry point bound by name. Read-only once initialised, so
// scalings may run on several threads at once.
#include <memory>
#include <string>

#include "Base/LumoraExport.h"
#include "resize/ipp80.h"

class LUMORA_EXPORT CIPPMac {
public:
    // Inside the bundle's Contents folder.
    static constexpr const char* kLibraryPath = "Frameworks/libipp80.so";
    static constexpr const char* kEntryPointName = "iResize_ipp80";
    // Optional: without it, a scaling of a changed part scales everything.
    static constexpr const char* kChangedEntryPointName = "iResizeChanged_ipp80";
    // Result of every scaling while the entry point is not bound.
    static constexpr int kErrorNotBound = -9999;
    // Initialize: the bundle could not be located.
    static constexpr int kErrorNoBundle = -2;
    static constexpr int kWorkBufferSize = 262144;

    CIPPMac() = default;
    ~CIPPMac();
    CIPPMac(const CIPPMac&) = delete;
    CIPPMac& operator=(const CIPPMac&) = delete;

    // Binds from the running bundle. 0 also when the library or its entry
    // point is missing (scalings then answer kErrorNotBound); kErrorNoBundle
    // when there is no bundle to look in. BindingError() tells why it is not
    // bound.
    int Initialize();
    // The same with the bundle's Contents folder given.
    int Initialize(const std::string& bundleContentsFolder);
    // 0; clears the entry point, frees the work buffers, gives back the
    // library handle (its code stays mapped for the pool threads: see the .cpp).
    int UnInitialize();

    bool IsBound() const { return m_pfnResize != nullptr; }
    // The library can rescale only the part a change reaches.
    bool CanResizeChanged() const { return m_pfnResizeChanged != nullptr; }
    // Why the last Initialize left the entry point unbound (the library's
    // path and the loader's message); empty when bound or not yet tried.
    const std::string& BindingError() const { return m_bindingError; }

    // The entry point's result, or kErrorNotBound. The two bit depths are
    // not passed on: the entry point works on 4-channel 8-bit pixels.
    int ResizeForIPP80(const unsigned char* source, int sourceBits, int sourceWidth, int sourceHeight, int sourceStep,
                       int regionX, int regionY, int regionWidth, int regionHeight, unsigned char* destination,
                       int destinationBits, int destinationStep, int destinationWidth, int destinationHeight,
                       int method) const;

    // The changed-part entry point's result (the source rectangle that
    // changed, in source pixels); the whole entry point's when the library
    // has no changed-part entry point; kErrorNotBound.
    int ResizeChangedForIPP80(const unsigned char* source, int sourceWidth, int sourceHeight, int sourceStep,
                              int changedX, int changedY, int changedWidth, int changedHeight,
                              unsigned char* destination, int destinationStep, int destinationWidth,
                              int destinationHeight, int method) const;

private:
    iResize_ipp80_function m_pfnResize = nullptr;
    iResize_ipp80_function m_pfnResizeChanged = nullptr;
    void* m_hBundle = nullptr;
    std::string m_bindingError;
    // Work buffers of the original binding; nothing reads or writes them.
    int m_nBufferSize1 = 0;
    std::unique_ptr<unsigned char[]> m_pBuffer1;
    int m_nBufferSize2 = 0;
    std::unique_ptr<unsigned char[]> m_pBuffer2;
};

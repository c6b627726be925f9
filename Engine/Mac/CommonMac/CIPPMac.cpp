/*
 * Loads the resize library with dlopen from the bundle's Contents folder. It binds the whole-image
 * entry point and, only when that one is present, the optional changed-part entry point; the two
 * scaling methods forward to whichever is bound, or answer kErrorNotBound. Initialize first calls
 * UnInitialize, so each call starts unbound and loads again.
 */
#include "Engine/Mac/CommonMac/CIPPMac.h"

#include <dlfcn.h>
#include <new>

#include "Platform/Bundle/Bundle.h"

CIPPMac::~CIPPMac() { UnInitialize(); }

// The folder from lumora::platform::BundleContentsFolder() is passed on as it is; an empty result
// gives kErrorNoBundle.
int CIPPMac::Initialize() { return Initialize(lumora::platform::BundleContentsFolder()); }

int CIPPMac::Initialize(const std::string& bundleContentsFolder)
{
    UnInitialize();
    if (bundleContentsFolder.empty()) {
        m_bindingError = std::string(kLibraryPath) + ": the application bundle was not found";
        return kErrorNoBundle;
    }
    const std::string path = bundleContentsFolder + "/" + kLibraryPath;
    auto loaderMessage = [] {
        const char* message = dlerror();
        return std::string(message ? message : "no message from the loader");
    };
    // Clears any earlier loader message so loaderMessage reports the failure of the dlopen or
    // dlsym just made.
    dlerror();
    // Never unmapped once loaded: its scalings run as tasks of the process's
    // TBB pool, and a pool thread may still be returning through the
    // library's task code after the scaling has returned to its caller (it
    // reports the loop finished, then frees its task). A release right after
    // a scaling, as a stop does, would pull that code from under it.
    m_hBundle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m_hBundle) {
        m_bindingError = path + " could not be loaded: " + loaderMessage();
    } else {
        m_pfnResize = reinterpret_cast<iResize_ipp80_function>(dlsym(m_hBundle, kEntryPointName));
        // When the main entry point is missing, the changed-part one is never looked up; a missing
        // changed-part entry point sets no error.
        if (!m_pfnResize)
            m_bindingError = path + " has no entry point " + kEntryPointName + ": " + loaderMessage();
        else
            m_pfnResizeChanged =
                reinterpret_cast<iResize_ipp80_function>(dlsym(m_hBundle, kChangedEntryPointName));
    }
    // The buffers are allocated whether or not the entry point bound. With nothrow, a failed
    // allocation leaves the size 0, and 0 is returned either way.
    m_pBuffer1.reset(new (std::nothrow) unsigned char[kWorkBufferSize]);
    m_nBufferSize1 = m_pBuffer1 ? kWorkBufferSize : 0;
    m_pBuffer2.reset(new (std::nothrow) unsigned char[kWorkBufferSize]);
    m_nBufferSize2 = m_pBuffer2 ? kWorkBufferSize : 0;
    return 0;
}

int CIPPMac::UnInitialize()
{
    m_pfnResize = nullptr;
    m_pfnResizeChanged = nullptr;
    // The error text is cleared as well, so BindingError is empty after an UnInitialize.
    m_bindingError.clear();
    m_pBuffer1.reset();
    m_nBufferSize1 = 0;
    m_pBuffer2.reset();
    m_nBufferSize2 = 0;
    if (m_hBundle) {
        dlclose(m_hBundle);
        m_hBundle = nullptr;
    }
    return 0;
}

int CIPPMac::ResizeForIPP80(const unsigned char* source, int, int sourceWidth, int sourceHeight, int sourceStep,
                            int regionX, int regionY, int regionWidth, int regionHeight, unsigned char* destination,
                            int, int destinationStep, int destinationWidth, int destinationHeight, int method) const
{
    if (!m_pfnResize)
        return kErrorNotBound;
    return m_pfnResize(source, sourceWidth, sourceHeight, sourceStep, regionX, regionY, regionWidth, regionHeight,
                       destination, destinationStep, destinationWidth, destinationHeight, method);
}

int CIPPMac::ResizeChangedForIPP80(const unsigned char* source, int sourceWidth, int sourceHeight, int sourceStep,
                                   int changedX, int changedY, int changedWidth, int changedHeight,
                                   unsigned char* destination, int destinationStep, int destinationWidth,
                                   int destinationHeight, int method) const
{
    if (!m_pfnResize)
        return kErrorNotBound;
    // Without the changed-part entry point the whole source is scaled: a change at 10,10 of 32 by
    // 32 on a 1920 by 1080 source is sent as region 0,0,1920,1080.
    if (!m_pfnResizeChanged)
        return m_pfnResize(source, sourceWidth, sourceHeight, sourceStep, 0, 0, sourceWidth, sourceHeight,
                           destination, destinationStep, destinationWidth, destinationHeight, method);
    return m_pfnResizeChanged(source, sourceWidth, sourceHeight, sourceStep, changedX, changedY, changedWidth,
                              changedHeight, destination, destinationStep, destinationWidth, destinationHeight,
                              method);
}

#pragma once
// Scales a rectangle of one pixel buffer into a rectangle of another, by the
// method the bundle's Info.plist chooses once per object: the resize library
// (bound at run time; the portable scaler stands in when it cannot be bound),
// or one of the two other paths, which run on the portable scaler here.
#include <memory>
#include <string>

#include "Engine/common/CGeometory.h"
#include "Engine/Mac/CommonMac/CIPPMac.h"

// One side of a scaling. clipRect is always zero.
struct LUMORA_EXPORT ScalePixParam {
    struct Size {
        double width;
        double height;
    };
    struct Rect {
        double x;
        double y;
        double width;
        double height;
    };
    int bytesPerPixel;
    Size size;           // of the rectangle
    unsigned char* data; // the rectangle's first pixel inside the buffer
    int rowBytes;        // of the whole buffer
    Rect clipRect;
    Rect rect; // left, top, width, height in the buffer
};

class LUMORA_EXPORT CGeometoryMac : public CGeometory {
public:
    // Info.plist keys (string or integer values).
    static constexpr const char* kResizingSelectKey = "RESIZING_SELECT";
    static constexpr const char* kEncodeTypeKey = "IPPRESIZE_ENCODE_TYPE";
    // Resizing methods.
    static constexpr int kMethodResizeLibrary = 0;
    static constexpr int kMethodAccelerate = 1;
    static constexpr int kMethodCoreGraphics = 2;
    static constexpr int kNotSet = -1;
    // Resize-library method numbers.
    static constexpr int kSuperSampling = 8;
    static constexpr int kLinear = 2;

    // The bundle this code was loaded from.
    CGeometoryMac();
    // The bundle whose Contents folder is given (its Info.plist and Frameworks).
    explicit CGeometoryMac(const std::string& bundleContentsFolder);
    ~CGeometoryMac() override;
    CGeometoryMac(const CGeometoryMac&) = delete;
    CGeometoryMac& operator=(const CGeometoryMac&) = delete;

    // 0; reads both keys, makes and binds the resize library if not yet done.
    int Initialize() override;
    // 0; unbinds and deletes the binding.
    int Uninitialize() override;

    // RESIZING_SELECT as an integer (0, 1, 2 name a method; others none);
    // kNotSet without the key.
    int GetUseResizingMethod() const;
    // IPPRESIZE_ENCODE_TYPE: 1, 2, 4, 8 or 16, else kNotSet.
    int GetIPPEncodeType() const;

    // 0 on success; -1 for an unknown resizing method or a null destination
    // pointer; otherwise the chosen path's result. Sizes come from the
    // rectangles; the two tagSIZE values are not used.
    int Resize(void* source, tagSIZE sourceSize, int sourceRowBytes, tagRECT sourceRect, void** destination,
               tagSIZE destinationSize, int destinationRowBytes, tagRECT destinationRect, int method,
               int depth) override;
    // -1 when a picture is null; else Resize over the pictures' buffers.
    int ResizeWithDIB(CDIB* source, tagRECT sourceRect, CDIB* destination, tagRECT destinationRect, int method,
                      int depth) override;
    // The same scaling, written only where it can differ from an earlier one
    // of the same rectangles after the source changed inside `changed` (in
    // the source picture's pixels): those destination pixels get the values
    // ResizeWithDIB gives them, the others keep theirs. Same results.
    int ResizeChangedWithDIB(CDIB* source, tagRECT sourceRect, CDIB* destination, tagRECT destinationRect,
                             tagRECT changed, int method, int depth);

    // -1 without a binding object, -2 for 1-byte pixels, else the library's
    // result; a failed super-sampling is tried once more as linear. When the
    // library could not be bound (logged once, at Initialize) the portable
    // scaler scales instead: Resize_Portable's result.
    // Each path takes an optional change (in pixels of the source side's
    // rectangle): with it, only the destination pixels the change reaches
    // are written, as ResizeChangedWithDIB says.
    int Resize_IPP80(const ScalePixParam& destination, const ScalePixParam& source, int method,
                     const tagRECT* changed = nullptr);
    // Both sides at one depth (4 or 2 bytes) on the portable bilinear
    // scaler: 0, or -1 when it cannot scale them.
    int Resize_Portable(const ScalePixParam& destination, const ScalePixParam& source,
                        const tagRECT* changed = nullptr);
    // 4-byte pixels on the portable scaler: 0, or -1 when it cannot scale them.
    int Resize_Accelerate(const ScalePixParam& destination, const ScalePixParam& source,
                          const tagRECT* changed = nullptr);
    // Both sides at the destination's depth (4 or 2 bytes): -1 for a colour
    // component count other than 3 or 4, -2 without a usable destination,
    // -3 without a usable source, else 0.
    int Resize_CG(const ScalePixParam& destination, const ScalePixParam& source, int colourComponents,
                  const tagRECT* changed = nullptr);

    // The description of one rectangle of a buffer.
    static ScalePixParam Describe(void* buffer, int rowBytes, const tagRECT& rect, int bytesPerPixel);

private:
    int ReadIntegerKey(const char* key) const;
    // Resize's work; `changed` as the paths take it.
    int ScaleRects(void* source, int sourceRowBytes, tagRECT sourceRect, void* destination, int destinationRowBytes,
                   tagRECT destinationRect, int method, int depth, const tagRECT* changed);

    std::unique_ptr<CIPPMac> m_pIPP;
    int m_nIPPEncodeType = kNotSet;
    int m_nResizingMethod = kNotSet;
    // Empty: the bundle this code was loaded from.
    std::string m_bundleContentsFolder;
};

#pragma once
// Tells natural images (many distinct colours) from flat content by counting
// the distinct colours of a sample of a rectangle's pixels.
#include "Base/LumoraExport.h"

class LUMORA_EXPORT CPImageColorChecker {
public:
    CPImageColorChecker();
    CPImageColorChecker(unsigned char* pixels, int width, int height, int bytesPerPixel, int skip, int threshold);

    void initialize();
    void initialize(unsigned char* pixels, int width, int height, int bytesPerPixel, int skip, int threshold);

    void setPixels(unsigned char* pixels) { m_pPixels = pixels; }
    void setWidth(int width) { m_nWidth = width; }
    void setHeight(int height) { m_nHeight = height; }
    void setBpp(int bytesPerPixel) { m_nBpp = bytesPerPixel; }
    void setSkip(int skip) { m_nSkip = skip; }
    void setPercentageThreshold(int threshold) { m_nPercentageThreshold = threshold; }
    unsigned char* getPixels() const { return m_pPixels; }
    int getWidth() const { return m_nWidth; }
    int getHeight() const { return m_nHeight; }
    int getBpp() const { return m_nBpp; }
    int getSkip() const { return m_nSkip; }
    int getPercentageThreshold() const { return m_nPercentageThreshold; }

    // True when more than `threshold` percent of the samples are distinct.
    bool isNaturalImage(int threshold, unsigned char* pixels, int bytesPerPixel, int rowBytes, int left, int top,
                        int right, int bottom, int skip) const;
    // Distinct colours × 100 / samples, truncated. Samples every `skip`
    // pixels of every `skip` rows (a skip below 1 counts as 1); a colour is
    // the pixel's bytes packed little-endian (up to four). A region without
    // samples, or no pixels, gives 0 (flat).
    int percentageOfColorVariation(unsigned char* pixels, int bytesPerPixel, int rowBytes, int left, int top,
                                   int right, int bottom, int skip) const;

private:
    unsigned char* m_pPixels = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBpp = 0;
    int m_nSkip = 0;
    int m_nPercentageThreshold = 0;
};

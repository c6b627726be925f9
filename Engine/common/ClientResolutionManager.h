#pragma once
// The fixed set of client resolutions a projector can accept instead of its
// panel resolution, the choice of the id to ask for, and the conversions
// between ids and sizes. A manager is made for one decision and not shared;
// the static table and aspect lists are filled once at load and only read.
#include <cstdint>
#include <vector>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT ClientResolutionManager {
public:
    struct ClientResolution {
        uint8_t id = 255;
        int32_t width = -1;
        int32_t height = -1;
    };
    using ResolutionList = std::vector<ClientResolution>;

    // "No resolution" in every choice.
    static constexpr unsigned char kNoResolution = 255;

    static const ResolutionList allResolutions;
    static const ResolutionList Resolutions_4x3;
    static const ResolutionList Resolutions_16x9;
    static const ResolutionList Resolutions_16x10;
    static const ResolutionList Resolutions_16x6;
    static const ResolutionList Resolutions_21x9;

    void setSliderPosition(int position) { m_nSliderPosition = position; }
    void setDesktopWidth(int width) { m_nDesktopWidth = width; }
    void setDesktopHeight(int height) { m_nDesktopHeight = height; }
    void setScreenType(int screenType) { m_nScreenType = screenType; }
    void setPJPanelWidth(int width) { m_nPJPanelWidth = width; }
    void setPJPanelHeight(int height) { m_nPJPanelHeight = height; }
    void setResolutionDropOptionChecked(bool checked) { m_bResolutionDropOption = checked; }
    void setMultiHighResoOptionChecked(bool checked) { m_bMultiHighResoOption = checked; }
    void setResolutionDropBandWidthControl(bool checked) { m_bResolutionDropBandWidthControl = checked; }

    int getDesktopWidth() const { return m_nDesktopWidth; }
    int getDesktopHeight() const { return m_nDesktopHeight; }
    int getPJPanelWidth() const { return m_nPJPanelWidth; }
    int getPJPanelHeight() const { return m_nPJPanelHeight; }
    bool isResolutionDropOptionChecked() const { return m_bResolutionDropOption; }
    bool isMultiHighResoOptionChecked() const { return m_bMultiHighResoOption; }
    bool isResolutionDropBandWidthControl() const { return m_bResolutionDropBandWidthControl; }

    // Replaces the offered resolutions: ids below 23 in the given order
    // (repeats kept), larger ids dropped.
    void setResolutionList(const std::vector<uint8_t>& ids);
    // Kept for callers of the older form: does nothing.
    int setResolutionList(unsigned char* ids);
    ResolutionList getResolutionList() const { return m_resolutions; }
    bool isSupportResolutionID(unsigned char id) const;

    unsigned char selectClientResolutionID() const;
    unsigned char selectClientResolutionIDMulti() const;
    unsigned char selectClientResolutionIDMaxArea() const;
    int selectClientResolutionWidth() const;
    int selectClientResolutionHeight() const;

    static ClientResolution getResolution(unsigned char id);
    static ClientResolution getResolution(int width, int height);
    static unsigned char getResolutionID(int width, int height);
    static int getResolutionWidth(unsigned char id);
    static int getResolutionHeight(unsigned char id);
    static void getResolutionSet(unsigned char id, int* width, int* height);

    int getResolutionGroupNumber(int width, int height) const;
    int getPJPanelAspectRatio(int width, int height) const;
    int getTargetAspectRatio(int width, int height) const;
    // Checks `list` downwards from `start` to `low`, then upwards from
    // `start` to `high`; the first offered id wins, 255 when none is.
    unsigned char SelectResolutionFunc(unsigned char start, unsigned char low, unsigned char high,
                                       const ResolutionList& list) const;
    unsigned char getCategoryID(int width, int height, const ResolutionList& list) const;

private:
    // The aspect choice shared by the one-screen and multi-screen forms:
    // `high` picks the largest-first order of the table.
    unsigned char SelectForAspect(int aspect, bool high, bool drop) const;
    unsigned char FirstOffered() const;

    int m_nSliderPosition = 0;
    int m_nDesktopWidth = 0;
    int m_nDesktopHeight = 0;
    ResolutionList m_resolutions;
    bool m_bResolutionDropOption = false;
    bool m_bMultiHighResoOption = false;
    int m_nScreenType = 0;
    int m_nPJPanelWidth = 0;
    int m_nPJPanelHeight = 0;
    bool m_bResolutionDropBandWidthControl = false;
};

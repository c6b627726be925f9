#pragma once
// Geometry rules that fit a captured display to a projector's picture: the
// margins that pad it to the projector's aspect ratio, and the cell size of
// the grid the padded picture is cut into. No state.
#include "Base/LumoraExport.h"

class LUMORA_EXPORT CPictureCalculator {
public:
    // Euclid with the remainder of signed division: gcd(a, 0) = a.
    static int gcd(int a, int b);
    // Margins that give the source the destination's aspect ratio (snapped to
    // a common ratio when close to one). A size of 0 or less gives 0 margins.
    static void CalcMargin(double srcWidth, double srcHeight, double dstWidth, double dstHeight, double* marginWidth,
                           double* marginHeight);
    // Cell size for a width × height picture shown at dstWidth × dstHeight.
    // A size of 0 or less gives 0 cells.
    static void CalcGridSize(double width, double height, double dstWidth, double dstHeight, double* gridWidth,
                             double* gridHeight, int maxGridWidth, int maxGridHeight);
};

#pragma once
// Combines numbers collected from several items or blocks. Every result is 0
// (false) when nothing was collected.
#include <cstdint>
#include <vector>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT CapCalc {
public:
    std::vector<int32_t> values;

    // Over magnitudes, so that negative numbers cannot loop.
    int gcd(int a, int b) const;
    // 0 when either operand is 0; saturated at the largest int.
    int lcm(int a, int b) const;

    int calcGcd() const;
    int calcLcm() const;
    int calcMin() const;
    int calcMax() const;
    bool isAllValueSame() const;
};

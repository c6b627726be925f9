#pragma once
// A labelled list of range or rectangle values, owned by value, in insertion
// order. Users append to and walk `items` directly.
#include <string>
#include <vector>

#include "Engine/common/CPObjects/CPObject.h"

template <class T>
class CPObjectList : public CPObject {
public:
    explicit CPObjectList(const std::string& name) : CPObject(name) {}
    CPObjectList(const CPObjectList& other) = default;
    CPObjectList& operator=(const CPObjectList& other) = default;

    void initialize(const std::string& name)
    {
        CPObject::initialize(name);
        items.clear();
    }

    // "{ " then each item's text followed by ", ", then "}".
    std::string toString() const override
    {
        std::string text = "{ ";
        for (const T& item : items)
            text += item.toString() + ", ";
        return text + "}";
    }

    std::vector<T> items;
};

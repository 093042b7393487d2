#pragma once
// A set of work images owned by one step of an algorithm.
//
// The destructor frees every image and reports nothing (it also runs while
// an exception unwinds); release() frees them all too and then throws 103
// when a guard row was damaged, so a step ends with release() on its normal
// path.
#include <vector>

#include "zvenhlib/imagerelease.h"

template <class T>
class WorkImages {
public:
    WorkImages() = default;
    WorkImages(const WorkImages&) = delete;
    WorkImages& operator=(const WorkImages&) = delete;
    ~WorkImages()
    {
        for (GIMG<T>*& image : images_)
            deleteImageChecked(image);
    }

    // A new owned image of w x h (throws 102 when it cannot be had).
    GIMG<T>* add(int w, int h)
    {
        images_.reserve(images_.size() + 1);
        images_.push_back(new GIMG<T>(w, h));
        return images_.back();
    }

    GIMG<T>* operator[](std::size_t i) const { return images_[i]; }
    std::size_t size() const { return images_.size(); }

    void release()
    {
        bool intact = true;
        for (GIMG<T>*& image : images_)
            intact = deleteImageChecked(image) && intact;
        images_.clear();
        if (!intact)
            throw zvcode::kImageGuard;
    }

private:
    std::vector<GIMG<T>*> images_;
};

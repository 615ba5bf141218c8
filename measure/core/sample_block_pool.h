// Blocks of samples a live measurement hands round at every frame: the block that held a frame's
// time data, the spectrum the diagram gave back. Freed and allocated anew, a block of half a
// megabyte or more comes fresh from the system each time, and writing it costs a page fault per
// page (the program maps such blocks on their own so that a mode change gives them back); kept
// here, the next frame writes into pages already in place.
//
// Single-threaded: the thread that runs the measurement owns the pool.
#pragma once

#include "dsp/samplemem.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace tonalyx {

class SampleBlockPool {
  public:
    // Keeps `block` for a later take; a block that is a view, empty or beyond the pool's size is
    // freed.
    void give(std::unique_ptr<Tsamplemem> block) {
        if (!block || !block->bMemIsAlloc || block->samples() <= 0 || !block->smpoi()) return;
        if (blocks_.size() >= kBlocks) blocks_.erase(blocks_.begin());
        blocks_.push_back(std::move(block));
    }
    // A kept block of exactly n samples (its values are the last user's), or null.
    std::unique_ptr<Tsamplemem> take(int32_t n) {
        auto it = std::find_if(blocks_.begin(), blocks_.end(),
                               [n](const auto& b) { return b->samples() == n; });
        if (it == blocks_.end()) return nullptr;
        std::unique_ptr<Tsamplemem> b = std::move(*it);
        blocks_.erase(it);
        b->Tag = b->Align = 0;
        b->bWithOffset = false;
        return b;
    }
    // An owned copy of `src` (values, Tag and Align) in a kept block where one fits.
    std::unique_ptr<Tsamplemem> copyOf(const Tsamplemem& src) {
        std::unique_ptr<Tsamplemem> b = src.smpoi() ? take(src.samples()) : nullptr;
        if (!b) return std::unique_ptr<Tsamplemem>(Tsamplemem::copy(src));
        b->copyfrom(src);
        b->Tag = src.Tag;
        b->Align = src.Align;
        return b;
    }
    void clear() { blocks_.clear(); }
    size_t size() const { return blocks_.size(); }

  private:
    // Two channels' time copies and spectra with room for one change of length.
    static constexpr size_t kBlocks = 8;
    std::vector<std::unique_ptr<Tsamplemem>> blocks_;
};

} // namespace tonalyx

// The growth rule shared by the engine's growable arrays, and an array that
// keeps its elements under it.
//
// An array keeps a count of used elements, a capacity (elements allocated), a
// grow step, a shrink step and a maximum step. Growing past the capacity first
// doubles the grow step (up to the maximum step) and then adds it, or jumps
// straight to the wanted size when that is further; shrinking well below the
// capacity cuts the storage to the wanted size and doubles the shrink step, so
// that an array that swings up and down does not reallocate every time.
// Elements past the old count are not cleared when the count grows within the
// capacity.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <vector>

#include "platform/os/checked_arith.h"
#include "platform/os/platform_errors.h"

namespace qvx {

// The counters and steps of a growable array, without its storage. An owner
// with several parallel storages (headers and positions, say) keeps one rule
// and resizes each storage from the callback.
template <std::signed_integral CountT, std::signed_integral StepT>
class TQVXGrowthRule {
  public:
    TQVXGrowthRule(StepT initialStep, StepT maxStep)
        : growStep_(initialStep), shrinkStep_(initialStep), maxStep_(maxStep) {}

    // Sets the count to n. resize(newCapacity) is called whenever the storage
    // must change size (0 releases it); when it throws, nothing has changed.
    // A negative n is a range error.
    template <class ResizeFn>
    void SetSize(CountT n, ResizeFn&& resize) {
        if (n < 0) throw ERangeError();
        if (n == 0) {
            resize(CountT{0});
            count_ = 0;
            capacity_ = 0;
            return;
        }
        if (n > capacity_) {
            const StepT step = DoubledStep(growStep_);
            const CountT grown = CheckedAdd<CountT>(capacity_, static_cast<CountT>(step));
            const CountT newCapacity = n < grown ? grown : n;
            resize(newCapacity);
            growStep_ = step;
            capacity_ = newCapacity;
        } else if (n < count_ && capacity_ - n > static_cast<CountT>(shrinkStep_)) {
            const StepT step = DoubledStep(shrinkStep_);
            resize(n);
            shrinkStep_ = step;
            capacity_ = n;
        }
        count_ = n;
    }

    // Lowers the count without touching the storage (a delete never shrinks it).
    void ReduceCount(CountT n) {
        if (n < 0 || n > count_) throw ERangeError();
        count_ = n;
    }

    CountT Count() const { return count_; }
    CountT Capacity() const { return capacity_; }
    StepT GrowStep() const { return growStep_; }
    StepT ShrinkStep() const { return shrinkStep_; }
    StepT MaxStep() const { return maxStep_; }

  private:
    // min(step × 2, MaxStep), without overflowing on large steps.
    StepT DoubledStep(StepT step) const {
        const int64_t doubled = static_cast<int64_t>(step) * 2;
        return static_cast<StepT>(std::min<int64_t>(doubled, maxStep_));
    }

    CountT count_ = 0;
    CountT capacity_ = 0;
    StepT growStep_;
    StepT shrinkStep_;
    StepT maxStep_;
};

// A growable array of trivially copyable elements under the growth rule. The
// storage always holds exactly Capacity elements; new storage is zero-filled.
template <class T, std::signed_integral CountT, std::signed_integral StepT>
class TQVXGrowableArray {
  public:
    TQVXGrowableArray(CountT initialSize, StepT initialStep, StepT maxStep)
        : rule_(initialStep, maxStep) {
        SetSize(initialSize);
    }

    void SetSize(CountT n) {
        rule_.SetSize(n, [this](CountT capacity) {
            const auto size = static_cast<size_t>(capacity);
            if (size < items_.size()) {
                items_.resize(size);
                items_.shrink_to_fit();
            } else {
                items_.reserve(size);
                items_.resize(size);
            }
        });
    }

    // Position 0 to Count − 1; positions are the caller's to keep in range.
    T& operator[](CountT i) { return items_[static_cast<size_t>(i)]; }
    const T& operator[](CountT i) const { return items_[static_cast<size_t>(i)]; }
    T* Items() { return items_.data(); }
    const T* Items() const { return items_.data(); }

    CountT Count() const { return rule_.Count(); }
    CountT Capacity() const { return rule_.Capacity(); }
    StepT GrowStep() const { return rule_.GrowStep(); }
    StepT ShrinkStep() const { return rule_.ShrinkStep(); }
    StepT MaxStep() const { return rule_.MaxStep(); }

  protected:
    // Later elements move down one place; the storage is not shrunk.
    void DeleteAt(CountT position) {
        const CountT count = Count();
        if (position < 0 || position >= count) throw ERangeError();
        std::move(items_.begin() + position + 1, items_.begin() + count, items_.begin() + position);
        rule_.ReduceCount(count - 1);
    }

    // Later elements move up one place; a position at or past the end appends.
    void InsertAt(CountT position, const T& value) {
        if (position < 0) throw ERangeError();
        const CountT count = Count();
        SetSize(CheckedAdd<CountT>(count, 1));
        if (position >= count) {
            items_[static_cast<size_t>(count)] = value;
            return;
        }
        std::move_backward(items_.begin() + position, items_.begin() + count,
                           items_.begin() + count + 1);
        items_[static_cast<size_t>(position)] = value;
    }

    void AppendValue(const T& value) {
        const CountT count = Count();
        SetSize(CheckedAdd<CountT>(count, 1));
        items_[static_cast<size_t>(count)] = value;
    }

  private:
    TQVXGrowthRule<CountT, StepT> rule_;
    std::vector<T> items_;
};

}  // namespace qvx

/*
 * Keeps marks on two stacks: Undo and Redo move the newest one across, and Add empties the undone
 * stack.
 */
#include "capture/markup/mark_history.h"

#include <algorithm>
#include <utility>

namespace tarmikon {

int PixelBlockFor(unsigned dpi) {
    // Adding 48 rounds to nearest: 120 DPI gives 1248 / 96 = 13.
    return std::max(8, static_cast<int>((10 * dpi + 48) / 96));
}

void MarkHistory::Add(Mark mark) {
    marks_.push_back(std::move(mark));
    undone_.clear();
}

bool MarkHistory::Undo() {
    if (marks_.empty()) {
        return false;
    }
    undone_.push_back(std::move(marks_.back()));
    marks_.pop_back();
    return true;
}

bool MarkHistory::Redo() {
    if (undone_.empty()) {
        return false;
    }
    marks_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    return true;
}

}  // namespace tarmikon

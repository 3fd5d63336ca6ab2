#pragma once
// The marks of one editing session with their undo and redo: the list of marks in drawing order
// and a stack of the marks undone, which a new mark empties.

#include <cstddef>
#include <vector>

#include "capture/markup/mark.h"

namespace tarmikon {

class MarkHistory {
  public:
    void Add(Mark mark);
    // Takes the last mark off the list; false when there is none.
    bool Undo();
    // Puts the last undone mark back; false when there is none.
    bool Redo();

    const std::vector<Mark>& Marks() const { return marks_; }
    bool Empty() const { return marks_.empty(); }
    bool CanRedo() const { return !undone_.empty(); }

  private:
    std::vector<Mark> marks_;
    std::vector<Mark> undone_;
};

}  // namespace tarmikon

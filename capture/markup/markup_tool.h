#pragma once
// The editor's drawing tools: small objects with one interface. A press begins a mark, every
// move of the pointer extends it, and the release tells whether it is worth keeping.

#include "capture/markup/mark.h"

namespace tarmikon {

// What a new mark looks like: its colour and the DPI it is drawn at.
struct MarkStyle {
    uint32_t colour = 0xFF0000;
    unsigned dpi = 96;
};

class MarkupTool {
  public:
    virtual ~MarkupTool() = default;
    virtual MarkKind Kind() const = 0;
    // The mark a press at `at` begins.
    virtual Mark Begin(MarkPoint at, const MarkStyle& style) const = 0;
    // The pointer has moved to `to` with the button down.
    virtual void Extend(Mark& mark, MarkPoint to) const = 0;
    // Whether the mark, as the release leaves it, draws anything.
    virtual bool Keeps(const Mark& mark) const = 0;
};

// The tool of each kind (one object per kind for the whole run).
const MarkupTool& ToolFor(MarkKind kind);

// The width a mark of `kind` gets at `dpi` (line width, text height, pixel block side).
int MarkWidthFor(MarkKind kind, unsigned dpi);

}  // namespace tarmikon

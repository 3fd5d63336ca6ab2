#include "upload/services/first_group.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace tarmikon {
namespace {

constexpr std::size_t kUnset = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();

// ---- The parsed pattern --------------------------------------------------------------------

// One byte of the pattern: a literal byte or "." (any byte), possibly repeated lazily.
struct Atom {
    bool any = false;
    unsigned char byte = 0;
    bool lazy = false;
};

// A capture slot (2g for the start of group g, 2g+1 for its end; group 0 is the whole match)
// and the boundary it sits on: boundary i lies before atom i, boundary atoms.size() at the end.
struct Save {
    std::size_t slot;
    std::size_t boundary;
};

struct Pattern {
    std::vector<Atom> atoms;
    std::vector<Save> saves;
    std::size_t slots = 2;
};

bool IsAsciiPunctuation(unsigned char c) {
    const bool letter_or_digit =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return c >= 0x21 && c <= 0x7e && !letter_or_digit;
}

[[noreturn]] void Reject(std::string_view pattern, std::size_t offset, const std::string& reason) {
    throw PatternError("pattern \"" + std::string(pattern) + "\" at offset " +
                       std::to_string(offset) + ": " + reason);
}

Pattern Parse(std::string_view text) {
    Pattern pattern;
    std::vector<std::size_t> open_groups;
    std::size_t groups = 0;
    bool last_is_atom = false;  // the last token was an atom that "*?" may follow
    pattern.saves.push_back({0, 0});
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t boundary = pattern.atoms.size();
        switch (c) {
            case '\\': {
                if (i + 1 == text.size()) {
                    Reject(text, i, "a backslash ends the pattern");
                }
                const unsigned char escaped = static_cast<unsigned char>(text[i + 1]);
                if (!IsAsciiPunctuation(escaped)) {
                    Reject(text, i, "a backslash may only stand before a punctuation character");
                }
                pattern.atoms.push_back({false, escaped});
                ++i;
                last_is_atom = true;
                break;
            }
            case '.':
                pattern.atoms.push_back({true});
                last_is_atom = true;
                break;
            case '(':
                ++groups;
                open_groups.push_back(groups);
                pattern.saves.push_back({2 * groups, boundary});
                last_is_atom = false;
                break;
            case ')':
                if (open_groups.empty()) {
                    Reject(text, i, "')' closes no group");
                }
                pattern.saves.push_back({2 * open_groups.back() + 1, boundary});
                open_groups.pop_back();
                last_is_atom = false;
                break;
            case '*':
                if (i + 1 == text.size() || text[i + 1] != '?') {
                    Reject(text, i, "only the lazy repetition \"*?\" is supported");
                }
                if (!last_is_atom) {
                    Reject(text, i, "\"*?\" must follow a single character or \".\"");
                }
                pattern.atoms.back().lazy = true;
                ++i;
                last_is_atom = false;
                break;
            case '?':
            case '+':
            case '[':
            case ']':
            case '{':
            case '}':
            case '|':
            case '^':
            case '$':
                Reject(text, i,
                       std::string("'") + static_cast<char>(c) +
                           "' is an operator in common engines; write \"\\" + static_cast<char>(c) +
                           "\" for the character itself");
            default:
                pattern.atoms.push_back({false, c});
                last_is_atom = true;
                break;
        }
    }
    if (!open_groups.empty()) {
        Reject(text, text.size(), "a group is not closed");
    }
    pattern.saves.push_back({1, pattern.atoms.size()});
    pattern.slots = 2 * (groups + 1);
    return pattern;
}

// ---- Literal search: patterns whose only repetition is ".*?" ----------------------------------
//
// Such a pattern is a row of fixed-length segments (bytes and dots) with a gap ".*?" between
// each two. A gap can absorb any text, so whether the rest of the pattern can still match only
// gets harder the later a segment is placed. Hence the leftmost match puts every segment at its
// first occurrence after the previous one, and every gap takes as few bytes as possible: finding
// the match is one forward search per segment.

// Finds one byte string with the Knuth-Morris-Pratt automaton, skipping with memchr while no
// prefix is pending: O(text + needle) however the text repeats the needle's beginning.
class LiteralSearcher {
  public:
    explicit LiteralSearcher(std::string needle) : needle_(std::move(needle)) {
        fallback_.assign(needle_.size(), 0);
        for (std::size_t i = 1, k = 0; i < needle_.size(); ++i) {
            while (k > 0 && needle_[i] != needle_[k]) {
                k = fallback_[k - 1];
            }
            if (needle_[i] == needle_[k]) {
                ++k;
            }
            fallback_[i] = k;
        }
    }

    // The first position >= from at which the needle starts and ends by `end`, or kNotFound.
    std::size_t Find(const char* text, std::size_t from, std::size_t end) const {
        std::size_t matched = 0;
        for (std::size_t i = from; i < end; ++i) {
            if (matched == 0) {
                const void* hit = std::memchr(text + i, needle_[0], end - i);
                if (hit == nullptr) {
                    return kNotFound;
                }
                i = static_cast<std::size_t>(static_cast<const char*>(hit) - text);
            }
            while (matched > 0 && text[i] != needle_[matched]) {
                matched = fallback_[matched - 1];
            }
            if (text[i] == needle_[matched]) {
                ++matched;
            }
            if (matched == needle_.size()) {
                return i + 1 - needle_.size();
            }
        }
        return kNotFound;
    }

  private:
    std::string needle_;
    std::vector<std::size_t> fallback_;
};

// A fixed-length run of atoms, found by its longest literal stretch and checked around it.
class Segment {
  public:
    Segment(const std::vector<Atom>& atoms, std::size_t first, std::size_t count)
        : atoms_(atoms.begin() + static_cast<std::ptrdiff_t>(first),
                 atoms.begin() + static_cast<std::ptrdiff_t>(first + count)) {
        std::size_t run_start = 0;
        for (std::size_t i = 0; i <= atoms_.size(); ++i) {
            if (i == atoms_.size() || atoms_[i].any) {
                if (i - run_start > anchor_length_) {
                    anchor_offset_ = run_start;
                    anchor_length_ = i - run_start;
                }
                run_start = i + 1;
            }
        }
        std::string anchor;
        for (std::size_t i = 0; i < anchor_length_; ++i) {
            anchor += static_cast<char>(atoms_[anchor_offset_ + i].byte);
        }
        if (!anchor.empty()) {
            anchor_.emplace(std::move(anchor));
        }
    }

    std::size_t size() const { return atoms_.size(); }

    // The first position >= from where the segment matches inside text[0, end), or kNotFound.
    std::size_t Find(const char* text, std::size_t from, std::size_t end) const {
        if (end < from || end - from < atoms_.size()) {
            return kNotFound;
        }
        if (!anchor_) {  // only dots, or empty
            return from;
        }
        const std::size_t tail = atoms_.size() - anchor_offset_ - anchor_length_;
        for (std::size_t at = from + anchor_offset_;;) {
            const std::size_t hit = anchor_->Find(text, at, end - tail);
            if (hit == kNotFound) {
                return kNotFound;
            }
            const std::size_t start = hit - anchor_offset_;
            if (MatchesAt(text + start)) {
                return start;
            }
            at = hit + 1;
        }
    }

  private:
    bool MatchesAt(const char* text) const {
        for (std::size_t i = 0; i < atoms_.size(); ++i) {
            if (!atoms_[i].any && static_cast<unsigned char>(text[i]) != atoms_[i].byte) {
                return false;
            }
        }
        return true;
    }

    std::vector<Atom> atoms_;
    std::size_t anchor_offset_ = 0;
    std::size_t anchor_length_ = 0;
    std::optional<LiteralSearcher> anchor_;
};

bool OnlyDotsRepeat(const Pattern& pattern) {
    return std::none_of(pattern.atoms.begin(), pattern.atoms.end(),
                        [](const Atom& atom) { return atom.lazy && !atom.any; });
}

std::vector<std::size_t> MatchBySegments(const Pattern& pattern, const char* text,
                                         std::size_t end) {
    const std::vector<Atom>& atoms = pattern.atoms;
    // Where each boundary lands in the text, filled segment by segment.
    std::vector<std::size_t> boundary_at(atoms.size() + 1, kUnset);
    std::size_t from = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i <= atoms.size(); ++i) {
        if (i < atoms.size() && !atoms[i].lazy) {
            continue;
        }
        // atoms[first, i) is a segment and atoms[i], when there, the gap after it. The boundary
        // after a gap is the start of the next segment, which the next round sets.
        const Segment segment(atoms, first, i - first);
        const std::size_t start = segment.Find(text, from, end);
        if (start == kNotFound) {
            return {};
        }
        for (std::size_t b = first; b <= i; ++b) {
            boundary_at[b] = start + (b - first);
        }
        from = start + segment.size();
        first = i + 1;
    }
    std::vector<std::size_t> slots(pattern.slots, kUnset);
    for (const Save& save : pattern.saves) {
        slots[save.slot] = boundary_at[save.boundary];
    }
    return slots;
}

// ---- Simulation: every pattern of the grammar -----------------------------------------------
//
// The pattern is compiled to a small program and run as a breadth-first simulation (a Pike
// machine): all threads advance one byte per step in priority order, at most one thread per
// instruction, so the work is O(text * program) and nothing recurses.

enum class Op : std::uint8_t { kByte, kAny, kSplit, kJump, kSave, kMatch };

struct Inst {
    Op op;
    unsigned char byte = 0;  // kByte: the byte to match
    std::size_t x = 0;       // kSplit: preferred branch; kJump: target; kSave: capture slot
    std::size_t y = 0;       // kSplit: the other branch
};

std::vector<Inst> Compile(const Pattern& pattern) {
    // A lazy loop over any byte in front makes the search unanchored and tries the start
    // positions from the left.
    std::vector<Inst> code = {{Op::kSplit, 0, 3, 1}, {Op::kAny}, {Op::kJump, 0, 0}};
    const auto emit_saves = [&](std::size_t boundary) {
        for (const Save& save : pattern.saves) {
            if (save.boundary == boundary) {
                code.push_back({Op::kSave, 0, save.slot});
            }
        }
    };
    for (std::size_t i = 0; i < pattern.atoms.size(); ++i) {
        emit_saves(i);
        const Atom& atom = pattern.atoms[i];
        const Inst match = atom.any ? Inst{Op::kAny} : Inst{Op::kByte, atom.byte};
        if (atom.lazy) {
            // L: split(L+3, L+1); L+1: atom; L+2: jump L. Leaving the loop is preferred.
            const std::size_t loop = code.size();
            code.push_back({Op::kSplit, 0, loop + 3, loop + 1});
            code.push_back(match);
            code.push_back({Op::kJump, 0, loop});
        } else {
            code.push_back(match);
        }
    }
    emit_saves(pattern.atoms.size());
    code.push_back({Op::kMatch});
    return code;
}

// The threads alive at one text position, in priority order, each with its capture slots.
class ThreadList {
  public:
    ThreadList(std::size_t program_size, std::size_t slots)
        : slots_(slots), seen_(program_size), pcs_(program_size), caps_(program_size * slots) {}

    void Clear() {
        ++generation_;
        size_ = 0;
    }
    // True the first time `pc` is reached since the last Clear().
    bool Visit(std::size_t pc) {
        if (seen_[pc] == generation_) {
            return false;
        }
        seen_[pc] = generation_;
        return true;
    }
    void Append(std::size_t pc, const std::size_t* caps) {
        pcs_[size_] = pc;
        std::copy(caps, caps + slots_, caps_.begin() + static_cast<std::ptrdiff_t>(size_ * slots_));
        ++size_;
    }
    void Truncate(std::size_t count) { size_ = count; }
    std::size_t size() const { return size_; }
    std::size_t pc(std::size_t i) const { return pcs_[i]; }
    const std::size_t* caps(std::size_t i) const { return caps_.data() + i * slots_; }

  private:
    std::size_t slots_;
    std::uint64_t generation_ = 1;
    std::vector<std::uint64_t> seen_;
    std::vector<std::size_t> pcs_;
    std::vector<std::size_t> caps_;
    std::size_t size_ = 0;
};

class Simulation {
  public:
    Simulation(const Pattern& pattern, const char* text, std::size_t end)
        : code_(Compile(pattern)),
          slots_(pattern.slots),
          text_(reinterpret_cast<const unsigned char*>(text)),
          end_(end),
          current_(code_.size(), slots_),
          next_(code_.size(), slots_),
          stack_pcs_(2 * code_.size()),
          stack_caps_(2 * code_.size() * slots_),
          scratch_(slots_) {}

    // The capture slots of the leftmost match, or an empty vector.
    std::vector<std::size_t> Run() {
        std::vector<std::size_t> match;
        const std::vector<std::size_t> unset(slots_, kUnset);
        current_.Clear();
        AddThread(current_, 0, unset.data(), 0);
        std::size_t pos = 0;
        for (;;) {
            next_.Clear();
            bool byte_matched = false;
            bool cut = false;
            for (std::size_t i = 0; i < current_.size(); ++i) {
                const std::size_t pc = current_.pc(i);
                const Inst& inst = code_[pc];
                if (inst.op == Op::kMatch) {
                    // Every thread after this one has a lower priority: drop them all.
                    match.assign(current_.caps(i), current_.caps(i) + slots_);
                    current_.Truncate(i);
                    cut = true;
                    break;
                }
                if (pos == end_) {
                    continue;
                }
                if (inst.op == Op::kAny || (inst.op == Op::kByte && inst.byte == text_[pos])) {
                    byte_matched = byte_matched || inst.op == Op::kByte;
                    AddThread(next_, pc + 1, current_.caps(i), pos + 1);
                }
            }
            if (pos == end_ || next_.size() == 0) {
                break;
            }
            ++pos;
            if (!byte_matched && !cut && IsSteady()) {
                pos = SkipSteadyBytes(pos);
            }
            std::swap(current_, next_);
        }
        return match;
    }

  private:
    // Adds the thread at `pc` and follows jumps, splits (preferred branch first) and saves with
    // an explicit stack. A thread reaching an instruction already in the list has a lower
    // priority than the one there and is dropped.
    void AddThread(ThreadList& list, std::size_t pc, const std::size_t* caps, std::size_t pos) {
        std::size_t top = 0;
        const auto push = [&](std::size_t target, const std::size_t* from) {
            stack_pcs_[top] = target;
            std::copy(from, from + slots_,
                      stack_caps_.begin() + static_cast<std::ptrdiff_t>(top * slots_));
            ++top;
        };
        push(pc, caps);
        while (top > 0) {
            --top;
            const std::size_t at = stack_pcs_[top];
            if (!list.Visit(at)) {
                continue;
            }
            const std::size_t* popped = stack_caps_.data() + top * slots_;
            std::copy(popped, popped + slots_, scratch_.begin());
            const Inst& inst = code_[at];
            switch (inst.op) {
                case Op::kJump:
                    push(inst.x, scratch_.data());
                    break;
                case Op::kSplit:
                    push(inst.y, scratch_.data());
                    push(inst.x, scratch_.data());
                    break;
                case Op::kSave:
                    scratch_[inst.x] = pos;
                    push(at + 1, scratch_.data());
                    break;
                case Op::kByte:
                case Op::kAny:
                case Op::kMatch:
                    list.Append(at, scratch_.data());
                    break;
            }
        }
    }

    // True when the step just made matched no literal, left the threads on "." instructions
    // exactly as they were and produced no match. The following steps then repeat it for every
    // byte that no literal of `next_` matches, because the thread set depends only on those
    // looping threads and the way round a loop saves nothing.
    bool IsSteady() const {
        std::size_t a = 0;
        std::size_t b = 0;
        for (;;) {
            while (a < current_.size() && code_[current_.pc(a)].op != Op::kAny) {
                ++a;
            }
            while (b < next_.size() && code_[next_.pc(b)].op != Op::kAny) {
                if (code_[next_.pc(b)].op == Op::kMatch) {
                    return false;
                }
                ++b;
            }
            if (a == current_.size() || b == next_.size()) {
                return a == current_.size() && b == next_.size();
            }
            if (current_.pc(a) != next_.pc(b) ||
                !std::equal(current_.caps(a), current_.caps(a) + slots_, next_.caps(b))) {
                return false;
            }
            ++a;
            ++b;
        }
    }

    // `next_` holds steady threads at `pos`: moves on to the first byte that one of their
    // literals matches (or the end of the text) and rebuilds the threads there.
    std::size_t SkipSteadyBytes(std::size_t pos) {
        bool stop[256] = {};
        int stop_count = 0;
        unsigned char only = 0;
        for (std::size_t i = 0; i < next_.size(); ++i) {
            const Inst& inst = code_[next_.pc(i)];
            if (inst.op == Op::kByte && !stop[inst.byte]) {
                stop[inst.byte] = true;
                ++stop_count;
                only = inst.byte;
            }
        }
        std::size_t target = pos;
        if (stop_count == 0 || pos == end_) {
            target = end_;
        } else if (stop_count == 1) {
            const void* hit = std::memchr(text_ + pos, only, end_ - pos);
            target = hit == nullptr
                         ? end_
                         : static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - text_);
        } else {
            while (target < end_ && !stop[text_[target]]) {
                ++target;
            }
        }
        if (target == pos) {
            return pos;
        }
        loopers_.clear();
        looper_caps_.clear();
        for (std::size_t i = 0; i < next_.size(); ++i) {
            if (code_[next_.pc(i)].op == Op::kAny) {
                loopers_.push_back(next_.pc(i));
                looper_caps_.insert(looper_caps_.end(), next_.caps(i), next_.caps(i) + slots_);
            }
        }
        next_.Clear();
        for (std::size_t i = 0; i < loopers_.size(); ++i) {
            AddThread(next_, loopers_[i] + 1, looper_caps_.data() + i * slots_, target);
        }
        return target;
    }

    const std::vector<Inst> code_;
    const std::size_t slots_;
    const unsigned char* text_;
    const std::size_t end_;
    ThreadList current_;
    ThreadList next_;
    std::vector<std::size_t> stack_pcs_;
    std::vector<std::size_t> stack_caps_;
    std::vector<std::size_t> scratch_;
    std::vector<std::size_t> loopers_;
    std::vector<std::size_t> looper_caps_;
};

// The length of the text up to its first NUL.
std::size_t EndOfText(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const void* nul = std::memchr(text.data(), '\0', text.size());
    return nul == nullptr ? text.size()
                          : static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
}

}  // namespace

std::string FirstGroup(std::string_view pattern_text, std::string_view text) {
    const Pattern pattern = Parse(pattern_text);
    const std::size_t end = EndOfText(text);
    const std::vector<std::size_t> slots = OnlyDotsRepeat(pattern)
                                               ? MatchBySegments(pattern, text.data(), end)
                                               : Simulation(pattern, text.data(), end).Run();
    if (slots.size() < 4 || slots[2] == kUnset || slots[3] == kUnset) {
        return {};
    }
    return std::string(text.substr(slots[2], slots[3] - slots[2]));
}

}  // namespace tarmikon

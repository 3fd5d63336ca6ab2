#pragma once
// The pattern matcher with which the service clients cut links and values out of replies.
//
// Pattern grammar (bytes, case-sensitive):
//   - any byte other than the operators below stands for itself;
//   - "\" followed by an ASCII punctuation character stands for that character ("\." "\[");
//   - "." matches any single byte, CR and LF included;
//   - "(" ... ")" is a capture group, numbered from 1 by its opening parenthesis;
//   - "*?" after a single byte, an escaped byte or "." repeats it zero or more times, as few
//     times as possible.
// The operator characters * ? + [ ] { } | ^ $ ( ) . \ have other meanings in common engines, so
// a pattern that uses them in any other way (greedy "*", "+", classes, anchors, alternation, a
// repeated group, "\d" and the like) is rejected instead of being guessed at.
//
// Matching is unanchored: start positions are tried from the left, the first one at which the
// whole pattern matches wins, and there every lazy repetition takes as few bytes as lets the rest
// match. This gives the same groups as a backtracking engine run with dot-matches-all.
//
// Cost, for a text of n bytes and a pattern of m bytes:
//   - a pattern whose only repetition is ".*?" (every pattern of the service clients) is a row
//     of fixed segments with gaps between them; the match puts each segment at its first
//     occurrence after the previous one, so it is found by one forward search per segment
//     (memchr and Knuth-Morris-Pratt over the segment's longest literal stretch): O(n * m) at
//     worst, close to O(n) on real replies;
//   - any other pattern runs as a breadth-first simulation of its compiled program (a Pike
//     machine, no backtracking): O(n * m) time, skipping with memchr over bytes that cannot
//     change its state.
// Extra memory is O(m) in both cases, and nothing recurses, so the stack never grows with n.

#include <stdexcept>
#include <string>
#include <string_view>

namespace tarmikon {

// A pattern outside the grammar above; what() names the offset and the reason.
class PatternError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// The text of capture group 1 of the leftmost match of `pattern` in `text`, where `text` is
// examined only up to its first NUL byte. The empty text when nothing matches, when the group
// matched nothing, or when the pattern has no group. Throws PatternError for a bad pattern.
std::string FirstGroup(std::string_view pattern, std::string_view text);

}  // namespace tarmikon

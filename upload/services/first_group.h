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
// Cost: the pattern is compiled to a program of m instructions and run as a breadth-first
// simulation (no backtracking, no recursion), so time is O(n * m) for a text of n bytes and extra
// memory is O(m), whatever the text. Stretches of text that cannot change the state (bytes before
// the first literal of the pattern, bytes inside a "(.*?)" before the next literal) are skipped
// with memchr or a byte table, so "prefix(.*?)suffix" costs little more than searching for its
// literals.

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

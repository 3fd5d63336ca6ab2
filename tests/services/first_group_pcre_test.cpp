// Differential tests of the pattern matcher against PCRE2 (dot-matches-all, no other option,
// group 1 of the first match, text cut at its first NUL): random patterns of the grammar against
// random texts made of the patterns' own literals and line breaks, and random operator soup whose
// accepted part must mean the same in both.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "upload/services/first_group.h"

namespace tarmikon {
namespace {

// Builds patterns and texts from fixed seeds, gives each pair to FirstGroup and to PCRE2, and
// reports a difference with the inputs and both answers in escaped form. For the first test,
// RandomCases makes a pattern as a tree of Item, writes it out as pattern text, and makes texts
// from the same tree. MakePattern must run first, since it chooses the alphabet that the texts
// draw on. The second test joins random tokens instead and lets the matcher decide which strings
// are valid. Both compare through Agree and stop after about ten failures.
std::string Shown(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        static const char kHex[] = "0123456789abcdef";
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// PCRE2's answer, or nullopt when it cannot compile the pattern.
class Pcre {
  public:
    // A pattern that doesn't compile leaves both pointers null, and the error code and offset are
    // dropped. Callers must check compiled() before using FirstGroup.
    explicit Pcre(const std::string& pattern) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  PCRE2_DOTALL, &error, &offset, nullptr));
        if (code_) {
            // Sized from the pattern, so the offset table has room for each of its groups and the
            // match can't report a table that is too small.
            data_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
        }
    }
    bool compiled() const { return code_ != nullptr; }

    // Although const, it overwrites the shared match data, so one object can't serve two threads
    // at once. No match, no group and an empty group all give the empty string.
    std::string FirstGroup(const std::string& text) const {
        // strlen stops at the first NUL, so "ab", NUL, "cd" is matched as "ab".
        const std::string cut = text.substr(0, std::strlen(text.c_str()));
        const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(cut.c_str()),
                                   cut.size(), 0, 0, data_.get(), nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) {
            return "";
        }
        // Errors such as an exceeded match limit are reported as a failure, so they can't pass as
        // agreement on an empty result.
        if (rc < 0) {
            ADD_FAILURE() << "pcre2_match failed with " << rc;
            return "";
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_.get());
        // The return code is one more than the highest group that was set, and entries 2 and 3 are
        // the bounds of group 1. The code is tested first because the table of a pattern without
        // groups has no entry 2.
        if (rc < 2 || ovector[2] == PCRE2_UNSET) {
            return "";
        }
        return cut.substr(ovector[2], ovector[3] - ovector[2]);
    }

  private:
    // PCRE2 objects must be released by the library's own functions, not by delete.
    struct CodeFree {
        void operator()(pcre2_code* code) const { pcre2_code_free(code); }
    };
    struct DataFree {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
    };
    std::unique_ptr<pcre2_code, CodeFree> code_;
    std::unique_ptr<pcre2_match_data, DataFree> data_;
};

// A pattern of the grammar as a tree, so that texts can be made from its own pieces.
struct Item {
    // The kind decides which fields count: byte belongs to kByte, children to kGroup. The lazy
    // flag stands for a trailing "*?" and applies to kByte and kAny; Write ignores it on a group.
    enum Kind { kByte, kAny, kGroup } kind = kByte;
    unsigned char byte = 0;
    bool lazy = false;
    std::vector<Item> children;
};

// Write puts a backslash before each of these when it is meant as a literal.
constexpr std::string_view kOperators = "*?+[]{}|^$().\\";

// All choices come from one generator, so a seed repeats the same run with the same standard
// library. The distributions may give other numbers in another library.
class RandomCases {
  public:
    explicit RandomCases(unsigned seed) : rng_(seed) {}

    // Gives 0 to n - 1 and needs n of at least 1. Callers whose size may be zero add 1 first.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool Chance(int percent) { return Below(100) < percent; }

    // A new pattern: picks its small literal alphabet, then its items.
    std::vector<Item> MakePattern() {
        static const std::string kPool = "ab<>\"= /:,'\r\n.[]()*?\\|+^${}\xd0\x96\xff-";
        alphabet_.clear();
        // Two to five draws, repeats allowed. So few different letters make partial matches and
        // false starts frequent in the texts.
        const int letters = 2 + Below(4);
        for (int i = 0; i < letters; ++i) {
            alphabet_ += kPool[static_cast<std::size_t>(Below(static_cast<int>(kPool.size())))];
        }
        // Gives no group in 8 % of the patterns, one in about 78 % (85 % of the rest), and two or
        // three otherwise. MakeSequence counts this budget down.
        group_budget_ = Chance(8) ? 0 : (Chance(85) ? 1 : 2 + Below(2));
        std::vector<Item> items = MakeSequence(0);
        while (group_budget_ > 0) {  // place the groups that the sequence did not take
            --group_budget_;
            // Wraps the slice from "from" up to, but not including, "to". With four items, from 1
            // and to 3, the middle two become children and three items remain. An empty slice
            // gives "()", and wrapping existing groups can nest deeper than MakeSequence does.
            const std::size_t from =
                static_cast<std::size_t>(Below(static_cast<int>(items.size()) + 1));
            const std::size_t to =
                from + static_cast<std::size_t>(Below(static_cast<int>(items.size() - from) + 1));
            Item group;
            group.kind = Item::kGroup;
            group.children.assign(items.begin() + static_cast<std::ptrdiff_t>(from),
                                  items.begin() + static_cast<std::ptrdiff_t>(to));
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(from),
                        items.begin() + static_cast<std::ptrdiff_t>(to));
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(from), group);
        }
        return items;
    }

    // Draws random numbers for optional escapes, so two calls on the same items may give different
    // text with the same meaning.
    std::string Write(const std::vector<Item>& items) {
        std::string out;
        for (const Item& item : items) {
            if (item.kind == Item::kGroup) {
                out += "(" + Write(item.children) + ")";
                continue;
            }
            if (item.kind == Item::kAny) {
                out += '.';
            } else {
                const bool must_escape =
                    kOperators.find(static_cast<char>(item.byte)) != std::string_view::npos;
                // Letters and digits are left out because a backslash can give them another
                // meaning, as in \d. Before ASCII punctuation it just marks a literal.
                const bool may_escape =
                    item.byte >= 0x21 && item.byte < 0x7f && !std::isalnum(item.byte) && Chance(20);
                if (must_escape || may_escape) {
                    out += '\\';
                }
                out += static_cast<char>(item.byte);
            }
            if (item.lazy) {
                out += "*?";
            }
        }
        return out;
    }

    // A text rich in the pattern's literals, whole instances of it and line breaks.
    std::string MakeText(const std::vector<Item>& items) {
        std::string text;
        // A target of 0 to 69 bytes. The last piece is appended whole, so the text may end up
        // longer.
        const std::size_t length = static_cast<std::size_t>(Below(70));
        while (text.size() < length) {
            const int kind = Below(100);
            if (kind < 30) {
                const std::string instance = Instance(items);
                const std::size_t from =
                    static_cast<std::size_t>(Below(static_cast<int>(instance.size()) + 1));
                text += instance.substr(from, static_cast<std::size_t>(Below(8)));
            } else if (kind < 45) {
                text += Instance(items);
            } else if (kind < 80) {
                text +=
                    alphabet_[static_cast<std::size_t>(Below(static_cast<int>(alphabet_.size())))];
            } else if (kind < 92) {
                text += Chance(50) ? "\r\n" : "\n";
            } else if (kind < 97) {
                // This letter isn't in the pool, so nothing but a dot can match it.
                text += 'x';
            } else {
                // Both sides must ignore whatever follows this byte.
                text += '\0';
            }
        }
        return text;
    }

  private:
    std::vector<Item> MakeSequence(int depth) {
        std::vector<Item> items;
        // One to eight items at the top, none to three inside a group, so a pattern is never empty
        // but a group may be.
        const int count = Below(depth == 0 ? 8 : 4) + (depth == 0 ? 1 : 0);
        for (int i = 0; i < count; ++i) {
            if (group_budget_ > 0 && depth < 2 && Chance(20)) {
                // Taken before the recursion, so nested calls see the reduced budget.
                --group_budget_;
                Item group;
                group.kind = Item::kGroup;
                group.children = MakeSequence(depth + 1);
                items.push_back(std::move(group));
                continue;
            }
            Item atom;
            if (Chance(25)) {
                atom.kind = Item::kAny;
            } else {
                atom.byte = static_cast<unsigned char>(
                    alphabet_[static_cast<std::size_t>(Below(static_cast<int>(alphabet_.size())))]);
            }
            atom.lazy = Chance(35);
            items.push_back(atom);
        }
        return items;
    }

    // Makes text the pattern can match: a lazy item is repeated 0 to 3 times, any other atom
    // appears once. A dot becomes a line break in a fifth of the cases, which relies on dots
    // matching line breaks.
    std::string Instance(const std::vector<Item>& items) {
        std::string out;
        for (const Item& item : items) {
            if (item.kind == Item::kGroup) {
                out += Instance(item.children);
                continue;
            }
            const int repeats = item.lazy ? Below(4) : 1;
            for (int r = 0; r < repeats; ++r) {
                if (item.kind == Item::kByte) {
                    out += static_cast<char>(item.byte);
                } else {
                    out += Chance(20) ? '\n'
                                      : alphabet_[static_cast<std::size_t>(
                                            Below(static_cast<int>(alphabet_.size())))];
                }
            }
        }
        return out;
    }

    std::mt19937 rng_;
    // Set by MakePattern and read by MakeText; while it is empty, drawing from it would break the
    // precondition of Below.
    std::string alphabet_;
    int group_budget_ = 1;
};

// Sets nonempty from the PCRE2 answer even when the results differ, so the caller's count doesn't
// depend on the matcher under test.
bool Agree(const std::string& pattern, const Pcre& pcre, const std::string& text, bool* nonempty) {
    const std::string expected = pcre.FirstGroup(text);
    const std::string actual = FirstGroup(pattern, text);
    *nonempty = !expected.empty();
    if (actual == expected) {
        return true;
    }
    ADD_FAILURE() << "pattern [" << Shown(pattern) << "]\ntext    [" << Shown(text)
                  << "]\nPCRE2   [" << Shown(expected) << "]\nours    [" << Shown(actual) << "]";
    return false;
}

TEST(FirstGroupAgainstPcre, RandomPatternsOfTheGrammarAgreeOnRandomTexts) {
    RandomCases random(20090619);
    int compared = 0;
    int nonempty_groups = 0;
    int failures = 0;
    // The limit is checked between patterns, so a bad pattern still finishes its 40 texts. A full
    // run makes 6000 * 40 = 240,000 comparisons.
    for (int p = 0; p < 6000 && failures < 10; ++p) {
        const std::vector<Item> items = random.MakePattern();
        const std::string pattern = random.Write(items);
        const Pcre pcre(pattern);
        // The generator is meant to write valid patterns only, so a rejection ends the test at
        // once; matching without compiled code isn't possible.
        ASSERT_TRUE(pcre.compiled()) << "PCRE2 rejects [" << Shown(pattern) << "]";
        for (int t = 0; t < 40; ++t) {
            bool nonempty = false;
            failures += Agree(pattern, pcre, random.MakeText(items), &nonempty) ? 0 : 1;
            nonempty_groups += nonempty ? 1 : 0;
            ++compared;
        }
    }
    std::cout << "compared " << compared << " texts, " << nonempty_groups
              << " with a non-empty group\n";
    // The texts must exercise the matcher, not only miss.
    EXPECT_GT(nonempty_groups, compared / 10);
}

// Strings of operators and letters: whatever the matcher accepts must compile in PCRE2 and give
// the same groups there; what it rejects is outside the grammar.
TEST(FirstGroupAgainstPcre, AcceptedOperatorSoupMeansTheSameAsInPcre) {
    std::mt19937 rng(1251);
    // Tokens rather than single characters, so that a fair share of the strings is valid.
    std::vector<std::string> tokens = {"*", "?", "\\", "[", "]",   "+",   "{",
                                       "}", "|", "^",  "$", "\\d", "(?:", "??"};
    // Adds eleven harmless tokens three times to the fourteen above, so 33 of 47 draws, about 70
    // %, come from them.
    for (int weight = 0; weight < 3; ++weight) {
        for (const char* good :
             {"a", "b", ".", "(", ")", "*?", "\\.", "\\(", "\\*", "\\\\", "\n"}) {
            tokens.push_back(good);
        }
    }
    // Needs a non-empty string, because size() - 1 would wrap around at zero.
    const auto pick = [&](const std::string& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    };
    int accepted = 0;
    int rejected = 0;
    int failures = 0;
    for (int p = 0; p < 20000 && failures < 10; ++p) {
        std::string pattern;
        const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 6)(rng);
        for (std::size_t i = 0; i < count; ++i) {
            pattern +=
                tokens[std::uniform_int_distribution<std::size_t>(0, tokens.size() - 1)(rng)];
        }
        try {
            // A call on empty text serves as the validity check, so it depends on a bad pattern
            // being reported whatever the text is. An exception of another type isn't counted as a
            // rejection.
            FirstGroup(pattern, "");
        } catch (const PatternError&) {
            ++rejected;
            continue;
        }
        ++accepted;
        const Pcre pcre(pattern);
        ASSERT_TRUE(pcre.compiled()) << "PCRE2 rejects [" << Shown(pattern) << "]";
        for (int t = 0; t < 10; ++t) {
            std::string text;
            const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 12)(rng);
            while (text.size() < size) {
                text += pick("ab.()*?\\[]\n\r");
            }
            // Agree needs the argument; its value isn't counted in this test.
            bool nonempty = false;
            failures += Agree(pattern, pcre, text, &nonempty) ? 0 : 1;
        }
    }
    std::cout << "operator soup: " << accepted << " accepted, " << rejected << " rejected\n";
    // Of up to 20,000 strings, more than a tenth must fall on each side, so a matcher that accepts
    // or rejects nearly everything can't pass.
    EXPECT_GT(accepted, 2000);
    EXPECT_GT(rejected, 2000);
}

}  // namespace
}  // namespace tarmikon

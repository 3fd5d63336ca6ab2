// libFuzzer harness of the pattern matcher: for every pattern that FirstGroup accepts, PCRE2
// (dot-matches-all, no other option) must compile it too and give the same group 1 on the same
// text cut at its first NUL. A rejection must be a PatternError; any other outcome (a crash, a
// read outside the text, another exception, a different group) is a fault.
//
// Input: byte 0 chooses how the pattern is spelled (even: raw bytes; odd: each byte picks a
// token, so that most inputs are patterns of the grammar), byte 1 is the pattern's length, the
// rest after the pattern is the text.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "upload/services/first_group.h"

namespace {

std::string PatternFromTokens(const uint8_t* data, size_t size) {
    static const char* const kTokens[] = {
        "a", "b",   "<",    "\"",  "=",   " ",   "\r",  "\n",  ".",    "*?",  "(",
        ")", "\\.", "\\[",  "\\]", "\\(", "\\)", "\\*", "\\?", "\\\\", "/",   ":",
        ",", "'",   "\xd0", "*",   "?",   "+",   "[",   "|",   "\\d",  "{1}", "^",
    };
    std::string pattern;
    for (size_t i = 0; i < size; ++i) {
        pattern += kTokens[data[i] % (sizeof(kTokens) / sizeof(kTokens[0]))];
    }
    return pattern;
}

// PCRE2's group 1, or false when PCRE2 gave up (its match limits keep a run short).
bool PcreGroup(const std::string& pattern, const std::string& text, std::string* group) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_DOTALL, &error, &offset, nullptr);
    if (code == nullptr) {
        std::fprintf(stderr, "PCRE2 rejects an accepted pattern (error %d at %zu)\n", error,
                     static_cast<size_t>(offset));
        std::abort();
    }
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, 200000);
    const std::string cut = text.substr(0, std::strlen(text.c_str()));
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(cut.c_str()), cut.size(), 0, 0,
                               data, context);
    bool known = true;
    group->clear();
    if (rc >= 2) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        if (ovector[2] != PCRE2_UNSET) {
            *group = cut.substr(ovector[2], ovector[3] - ovector[2]);
        }
    } else if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
        known = false;
    }
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    return known;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const bool tokens = (data[0] & 1) != 0;
    const size_t length = data[1] < size - 2 ? data[1] : size - 2;
    const std::string pattern = tokens
                                    ? PatternFromTokens(data + 2, length)
                                    : std::string(reinterpret_cast<const char*>(data + 2), length);
    const std::string text(reinterpret_cast<const char*>(data + 2 + length), size - 2 - length);
    std::string ours;
    try {
        ours = tarmikon::FirstGroup(pattern, text);
    } catch (const tarmikon::PatternError&) {
        return 0;
    }
    std::string theirs;
    if (PcreGroup(pattern, text, &theirs) && ours != theirs) {
        std::fprintf(stderr, "different groups: ours %zu bytes, PCRE2 %zu bytes\n", ours.size(),
                     theirs.size());
        std::abort();
    }
    return 0;
}

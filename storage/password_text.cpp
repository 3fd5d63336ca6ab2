/*
 * Turns a protected blob into the text kept in the settings file and back. Encoding packs three
 * bytes into a 24-bit group and writes it as four 6-bit characters; decoding reverses this and
 * refuses text that the encoder would not produce. The prefix is checked first on the way back, so
 * text without it is not decoded as base64.
 */
#include "storage/password_text.h"

namespace tarmikon {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

bool IsProtectedPasswordText(std::string_view stored) {
    return stored.starts_with(kProtectedPasswordPrefix);
}

std::string ProtectedPasswordText(const std::vector<uint8_t>& blob) {
    return std::string(kProtectedPasswordPrefix) + Base64Encode(blob);
}

// The prefix alone is accepted and gives an empty blob, since empty base64 is well-formed.
bool ProtectedPasswordBlob(std::string_view stored, std::vector<uint8_t>& blob) {
    if (!IsProtectedPasswordText(stored)) {
        return false;
    }
    return Base64Decode(stored.substr(kProtectedPasswordPrefix.size()), blob);
}

std::string Base64Encode(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Each started group of three bytes costs four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group =
            uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += kAlphabet[group >> 6 & 63];
        text += kAlphabet[group & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing bytes count as zero bits: the single byte 0xFF gives the values 63 and 48,
        // hence "/w==".
        const uint32_t group =
            uint32_t{bytes[i]} << 16 | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

bool Base64Decode(std::string_view text, std::vector<uint8_t>& bytes) {
    if (text.size() % 4 != 0) {
        return false;
    }
    std::vector<uint8_t> result;
    result.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Only the last group may be padded; elsewhere '=' has no value and fails. In "AB=C" one
        // '=' is counted, but position 2 is still looked up and refused.
        const size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            const int value = k < 4 - padding ? Base64Value(text[i + k]) : 0;
            if (value < 0) {
                return false;
            }
            group = group << 6 | static_cast<uint32_t>(value);
        }
        // The bits that padding drops must be zero (the one canonical text of the bytes).
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
            return false;
        }
        result.push_back(static_cast<uint8_t>(group >> 16));
        if (padding < 2) {
            result.push_back(static_cast<uint8_t>(group >> 8));
        }
        if (padding < 1) {
            result.push_back(static_cast<uint8_t>(group));
        }
    }
    // Assigned only here, so a failed decode leaves the caller's bytes as they were.
    bytes = std::move(result);
    return true;
}

}  // namespace tarmikon

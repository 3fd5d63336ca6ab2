#pragma once
// The text form in which setting.ini stores a protected password: the prefix "dpapi:" followed by
// the standard base64 (RFC 4648, with padding) of the data-protection blob. A value without the
// prefix is a password that someone wrote into the file by hand, in the clear.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarmikon {

inline constexpr std::string_view kProtectedPasswordPrefix = "dpapi:";

bool IsProtectedPasswordText(std::string_view stored);

// "dpapi:" and the base64 of `blob`.
std::string ProtectedPasswordText(const std::vector<uint8_t>& blob);

// The blob of a protected text. False when the text lacks the prefix or what follows it is not
// well-formed base64.
bool ProtectedPasswordBlob(std::string_view stored, std::vector<uint8_t>& blob);

std::string Base64Encode(const std::vector<uint8_t>& bytes);

// Strict decoding: the standard alphabet, length a multiple of four, padding only at the end, no
// spaces. False on anything else.
bool Base64Decode(std::string_view text, std::vector<uint8_t>& bytes);

}  // namespace tarmikon

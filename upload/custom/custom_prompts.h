#pragma once
// What the uploader's `select` and `inputbox` functions ask the user. The program shows small
// dialogs; tests answer from a script.

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace tarmikon {

class CustomPrompts {
  public:
    virtual ~CustomPrompts() = default;
    // The index of the chosen one of `choices` (at least one), or nothing when the user cancelled.
    virtual std::optional<std::size_t> Select(const std::vector<std::string>& choices) = 0;
    // The text typed, or nothing when the user cancelled. Texts are UTF-8.
    virtual std::optional<std::string> InputBox(const std::string& title,
                                                const std::string& defaultText) = 0;
};

// Prompts for an upload that nobody watches: every question is answered "cancel".
class NoPrompts : public CustomPrompts {
  public:
    std::optional<std::size_t> Select(const std::vector<std::string>&) override {
        return std::nullopt;
    }
    std::optional<std::string> InputBox(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

// Raised when the user cancelled a prompt: the upload ends as cancelled, with no request sent.
class CustomPromptCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "отменено"; }
};

}  // namespace tarmikon

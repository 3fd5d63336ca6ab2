#pragma once
// The template texts of an uploader (RequestURL, the values of Parameters, Headers, Arguments,
// Data, and the four results): literal text around function calls, parsed once into a tree that
// both syntaxes share.
//
//   old syntax (before version 14):  https://i.example.net/$json:data.id$.png   $regex:1|2$
//   new syntax (from version 14):    {json:{response}|data.files[0].url}   \{ \} \| \\ literal
//
// In the old syntax `$regex:N|G$` names pattern N of the file's RegexList (from 1); the parser
// puts that pattern into the call, so the tree reads like the new syntax's `{regex:PATTERN|G}`.

#include <string>
#include <string_view>
#include <vector>

#include "upload/custom/sxcu_reader.h"

namespace tarmikon {

struct TemplateNode;
// A sequence of nodes: the text of one template, or of one argument of a call.
using TemplateText = std::vector<TemplateNode>;

struct TemplateNode {
    bool isCall = false;
    std::string text;                     // literal text (when not a call)
    std::string function;                 // the function's name, lower case (when a call)
    std::vector<TemplateText> arguments;  // the call's arguments, split at "|"
};

// The functions that templates may call.
enum class TemplatePlace {
    Request,  // RequestURL, Parameters, Headers, Arguments, Data: no reply yet
    Result,   // URL, ThumbnailURL, DeletionURL, ErrorMessage
};

// Parses `text`. Raises CustomUploaderError, naming `field`, for an unknown function, a call left
// open, an old-syntax regex index outside `regexList`, or calls nested deeper than 32 levels.
TemplateText ParseTemplate(std::string_view text, TemplateSyntax syntax,
                           const std::vector<std::string>& regexList, std::string_view field);

// Whether `text` holds no call (so it evaluates to itself).
bool IsLiteral(const TemplateText& text);

}  // namespace tarmikon

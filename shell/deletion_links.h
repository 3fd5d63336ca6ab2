#pragma once
// deletion.txt beside history.txt: for links whose uploader gave a deletion link, one line each,
// the link, a tab and the deletion link. The history window offers to copy the deletion link of
// such a line; history.txt itself stays as it is.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarmikon {

inline constexpr char kDeletionLinksFileName[] = "deletion.txt";

// The deletion link of every link in the lines of deletion.txt. A line without a tab, or with
// an empty part, is skipped; for a link given twice the later line counts.
std::map<std::string, std::string> DeletionLinks(const std::vector<std::string>& lines);

}  // namespace tarmikon

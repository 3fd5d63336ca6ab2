/*
 * Builds a lookup table from tab-separated lines; each is cut at its first tab, so a further tab
 * stays inside the deletion link.
 */
#include "shell/deletion_links.h"

namespace tarmikon {

std::map<std::string, std::string> DeletionLinks(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> links;
    for (const std::string& line : lines) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) {
            continue;
        }
        links[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return links;
}

}  // namespace tarmikon

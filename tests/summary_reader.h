// Reading the table of vuriz-trace --summary as its readers should: by
// the names in its header, never by the position of a column.
#pragma once

#include <cctype>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using words = std::vector<std::string>;

// The words of each line that begins with "# " and not with "# " and a
// digit: the summary's lines, which the kernel's trace lines never are.
inline std::vector<words> summary_lines(const std::string& out)
{
    std::vector<words> table;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0 && (line.size() == 2 || !std::isdigit(static_cast<unsigned char>(line[2])))) {
            std::istringstream cells(line.substr(2));
            table.emplace_back(std::istream_iterator<std::string>(cells), std::istream_iterator<std::string>());
        }
    }
    return table;
}

// The rows of the summary in out, each cut down to the columns named
// (space-separated, in any order), in that order; a name the header lacks
// gives "?" cells. The header is the summary line that begins with "pid".
inline std::vector<words> summary_columns(const std::string& out, const std::string& names)
{
    std::vector<words> lines = summary_lines(out);
    std::vector<words> rows;
    std::map<std::string, std::size_t> column;
    for (const words& line : lines) {
        if (column.empty()) {
            for (std::size_t c = 0; !line.empty() && line[0] == "pid" && c < line.size(); c++) {
                column[line[c]] = c;
            }
            continue;
        }
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0][0]))) {
            continue;  // the averages, or a line before the header
        }
        std::istringstream wanted(names);
        words row;
        for (std::string name; wanted >> name;) {
            auto at = column.find(name);
            row.push_back(at != column.end() && at->second < line.size() ? line[at->second] : "?");
        }
        rows.push_back(row);
    }
    return rows;
}

// The averages line of the summary in out, as words; empty when there is none.
inline words summary_averages(const std::string& out)
{
    for (const words& line : summary_lines(out)) {
        if (!line.empty() && line[0] == "average") {
            return line;
        }
    }
    return {};
}

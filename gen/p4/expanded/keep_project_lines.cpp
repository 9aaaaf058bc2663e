// keep_project_lines IN TOP OUT: copies the lines of preprocessor output IN
// that come from files under the directory TOP into OUT, without the line
// markers; what the standard library and other outside headers bring in is
// left out.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// A line marker reads: # <line> "<file>" [flags].
bool
marker_file (const std::string &line, std::string &file)
{
    if (line.rfind("# ", 0) != 0) {
        return false;
    }
    size_t open = line.find('"');
    size_t close = line.rfind('"');
    if (open == std::string::npos || close == open) {
        return false;
    }
    file = line.substr(open + 1, close - open - 1);
    return true;
}

}    // namespace

int
main (int argc, char **argv)
{
    if (argc != 4) {
        std::cerr << "usage: keep_project_lines IN TOP OUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::ofstream out(argv[3]);
    if (!in || !out) {
        std::perror("keep_project_lines");
        return 1;
    }
    const std::string top = std::string(argv[2]) + "/";
    bool keep = false;
    std::string line, file;
    while (std::getline(in, line)) {
        if (marker_file(line, file)) {
            keep = file.rfind(top, 0) == 0;
        } else if (keep) {
            out << line << '\n';
        }
    }
    out.close();
    if (in.bad() || !out) {
        std::perror("keep_project_lines");
        return 1;
    }
    return 0;
}

// Writes the lab's page: one HTML file with its style, its scripts and the
// WebAssembly module (in base64) inside, so that it opens from disk or any
// static host with nothing beside it.
//   make_lab_page OUT PAGE.html STYLE.css MODULE.wasm SCRIPT.js...
// The page's markers "/*@CSS@*/", "@MODULE@" and "/*@JS@*/" are replaced,
// in that order, by the style, the module and the scripts one after another.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// The whole of a file, or the program ends with status 1 saying so.
std::string read_file(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_lab_page: cannot read %s\n", name);
        std::exit(EXIT_FAILURE);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// bytes in base64, without line breaks.
std::string base64(std::string_view bytes)
{
    constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16U;
        if (i + 1 < bytes.size()) {
            n |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8U;
        }
        if (i + 2 < bytes.size()) {
            n |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2]));
        }
        out += digits[(n >> 18U) & 63U];
        out += digits[(n >> 12U) & 63U];
        out += i + 1 < bytes.size() ? digits[(n >> 6U) & 63U] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63U] : '=';
    }
    return out;
}

// Replaces the first marker in page by text; the program ends with status
// 1 when the page lacks it.
void put_in_place(std::string& page, std::string_view marker, const std::string& text)
{
    std::size_t at = page.find(marker);
    if (at == std::string::npos) {
        std::fprintf(stderr, "make_lab_page: the page has no %.*s\n", static_cast<int>(marker.size()), marker.data());
        std::exit(EXIT_FAILURE);
    }
    page.replace(at, marker.size(), text);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: make_lab_page OUT PAGE.html STYLE.css MODULE.wasm SCRIPT.js...\n");
        return 2;
    }
    std::string page = read_file(argv[2]);
    std::string scripts;
    for (int i = 5; i < argc; i++) {
        scripts += read_file(argv[i]);
    }
    put_in_place(page, "/*@CSS@*/", read_file(argv[3]));
    put_in_place(page, "@MODULE@", base64(read_file(argv[4])));
    put_in_place(page, "/*@JS@*/", scripts);
    std::ofstream out(argv[1], std::ios::binary);
    out << page;
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_lab_page: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

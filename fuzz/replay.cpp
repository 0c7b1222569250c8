// Runs the fuzz target once on each file named on the command line, or on
// each file in each directory named: the replay of the seed corpus.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Runs the fuzz target on the bytes of file; returns whether it could be read.
// Requires: file is an absolute path (the target changes directory).
static bool replay(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

int main(int argc, char** argv)
{
    // The target works in a directory of its own: name every input first.
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; i++) {
        std::filesystem::path path = std::filesystem::absolute(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                inputs.push_back(entry.path());
            }
        } else {
            inputs.push_back(path);
        }
    }
    std::size_t replayed = 0;
    for (const auto& input : inputs) {
        replayed += replay(input) ? 1U : 0U;
    }
    std::fprintf(stderr, "replayed %zu of %zu inputs\n", replayed, inputs.size());
    return replayed > 0 && replayed == inputs.size() ? 0 : 1;
}

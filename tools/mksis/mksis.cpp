// mksis OUTDIR [PAYLOAD]: writes the sample SIS packages (release 5 and 6, several languages,
// options and conditions, compressed and plain) into OUTDIR, each embedding PAYLOAD (default: a
// harmless text) where a real package carries its program.
#include <cstdio>
#include <string>

#include "sis_writer.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: mksis OUTDIR [PAYLOAD]\n");
        return 2;
    }
    const std::string payload = argc == 3 ? argv[2] : "a harmless program body for the samples";
    for (const auto& [name, package] : SampleSisPackages(payload)) {
        const std::string path = std::string(argv[1]) + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        const bool written = std::fwrite(package.bytes.data(), 1, package.bytes.size(), file) == package.bytes.size();
        if (std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "%s: write failed\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// mkbases OUT < DESCRIPTION: writes a signature bases file from a text description (see
// bases_writer.h for the items).
#include <cstdio>
#include <fstream>
#include <iostream>

#include "bases_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkbases OUT < DESCRIPTION\n");
        return 2;
    }
    CBasesWriter writer;
    std::string error;
    if (!ParseBasesDescription(std::cin, writer, &error)) {
        std::fprintf(stderr, "mkbases: %s\n", error.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> file = writer.Build();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "mkbases: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

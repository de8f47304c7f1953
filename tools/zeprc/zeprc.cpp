// zeprc DESCRIPTION BLOB SOURCE DEPFILE: compiles a module's resource description into the blob
// and the source that carries it into the module (see README.md).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "blob_writer.h"
#include "rc_compiler.h"

// Exits with 2 for a wrong argument count, 1 for any failure and 0 on success. Outputs are opened
// only after a successful compile, so a faulty description leaves an earlier blob untouched.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: zeprc DESCRIPTION BLOB SOURCE DEPFILE\n");
        return 2;
    }
    std::string description = argv[1], blobPath = argv[2], sourcePath = argv[3], depfile = argv[4];
    std::ifstream in(description, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zeprc: cannot open %s\n", description.c_str());
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Files named in a description are looked for beside it: app/main.rc gives the folder app, a
    // bare name the current folder.
    auto slash = description.rfind('/');
    zep::rc::CRcCompiler compiler(slash == std::string::npos ? "." : description.substr(0, slash));
    if (!compiler.Compile(text)) {
        std::fprintf(stderr, "%s: %s\n", description.c_str(), compiler.Error().c_str());
        return 1;
    }
    auto blob = zep::rc::MakeBlob(compiler.Resources());
    std::ofstream out(blobPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
    // Closing flushes the buffer, so a late write failure shows in the stream state tested below.
    out.close();
    std::string error;
    if (!out || !zep::rc::WriteNoteSource(sourcePath, blobPath, blob.size(), &error)) {
        // If the blob failed, the source was never attempted and error is still empty, so the
        // message names the blob.
        std::fprintf(stderr, "zeprc: %s\n", error.empty() ? ("cannot write " + blobPath).c_str() : error.c_str());
        return 1;
    }
    std::vector<std::string> inputs = compiler.Inputs();
    // The description is itself a dependency, though the compiler lists only the files it names.
    inputs.insert(inputs.begin(), description);
    if (!zep::rc::WriteDepfile(depfile, sourcePath, inputs)) {
        std::fprintf(stderr, "zeprc: cannot write %s\n", depfile.c_str());
        return 1;
    }
    return 0;
}

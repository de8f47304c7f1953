// Bases files for the tests, built in-process from mkbases descriptions.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bases_writer.h"
#include "zep/engine/bases_file.h"
#include "zep/engine/io_object.h"

inline std::vector<std::uint8_t> BuildBases(const std::string& description) {
    CBasesWriter writer;
    std::istringstream in(description);
    std::string error;
    EXPECT_TRUE(ParseBasesDescription(in, writer, &error)) << error;
    return writer.Build();
}

// Loads bytes through a memory object; the bytes stay owned by the caller.
inline int LoadBases(std::vector<std::uint8_t>& file, BasesContent* content) {
    MemoryIoObject object(file.data(), static_cast<DWORD>(file.size()));
    return LoadBasesFile(&object, content);
}

inline std::string RecordName(const SignatureRecord& record) {
    return std::string(record.name, record.nameLength);
}

inline std::vector<std::uint8_t> RecordSignature(const SignatureRecord& record) {
    return std::vector<std::uint8_t>(record.signature, record.signature + record.signatureLength);
}

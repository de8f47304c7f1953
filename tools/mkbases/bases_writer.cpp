#include "bases_writer.h"

#include <cstdio>
#include <sstream>

#include "zep/engine/bases_file.h"
#include "zep/engine/scrambler.h"

bool CBasesWriter::SetDate(int year, int month, int day) {
    if (year < BASES_BASE_YEAR || year > BASES_BASE_YEAR + 255 || month < 1 || month > 12 ||
        day < 1 || day > 31)
        return false;
    header_[1] = static_cast<std::uint8_t>(month - 1);
    header_[2] = static_cast<std::uint8_t>(day);
    header_[3] = static_cast<std::uint8_t>(year - BASES_BASE_YEAR);
    return true;
}

void CBasesWriter::SetHeaderByte(unsigned offset, std::uint8_t value) {
    if (offset < sizeof(header_)) header_[offset] = value;
}

void CBasesWriter::SetRecordCount(std::uint16_t count) { recordCount_ = count; }

namespace {

void PutU16(std::vector<std::uint8_t>& out, std::uint8_t tag, std::uint16_t value) {
    out.push_back(tag);
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutCounted(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t length) {
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), bytes, bytes + length);
}

}  // namespace

bool CBasesWriter::AddSignature(const BasesSignatureSpec& signature) {
    if (signature.name && (signature.name->empty() || signature.name->size() > BASES_MAX_NAME))
        return false;
    if (signature.bytes && (signature.bytes->empty() || signature.bytes->size() > BASES_MAX_SIGNATURE))
        return false;
    if (signature.name) {
        stream_.push_back(BASES_TAG_NAME);
        PutCounted(stream_, reinterpret_cast<const std::uint8_t*>(signature.name->data()),
                   signature.name->size());
    }
    if (signature.bytes) {
        stream_.push_back(BASES_TAG_SIGNATURE);
        PutCounted(stream_, signature.bytes->data(), signature.bytes->size());
    }
    if (signature.option1) {
        stream_.push_back(BASES_TAG_OPTION1);
        stream_.push_back(*signature.option1);
    }
    if (signature.option2) {
        stream_.push_back(BASES_TAG_OPTION2);
        stream_.push_back(*signature.option2);
    }
    if (signature.minOffset) PutU16(stream_, BASES_TAG_MIN_OFFSET, *signature.minOffset);
    if (signature.maxOffset) PutU16(stream_, BASES_TAG_MAX_OFFSET, *signature.maxOffset);
    if (signature.group) PutU16(stream_, BASES_TAG_GROUP, *signature.group);
    stream_.push_back(BASES_TAG_END_OF_RECORD);
    ++signatures_;
    return true;
}

bool CBasesWriter::AddFileType(std::uint8_t type, std::int8_t offset,
                               const std::vector<std::uint8_t>& pattern) {
    if (pattern.empty() || pattern.size() > BASES_MAX_PATTERN) return false;
    stream_.push_back(BASES_TAG_FILE_TYPE);
    stream_.push_back(type);
    stream_.push_back(static_cast<std::uint8_t>(offset));
    PutCounted(stream_, pattern.data(), pattern.size());
    return true;
}

void CBasesWriter::AddRaw(const std::vector<std::uint8_t>& bytes) {
    stream_.insert(stream_.end(), bytes.begin(), bytes.end());
}

bool CBasesWriter::SetTrailer(const std::vector<std::uint8_t>& content) {
    if (content.size() > BASES_TRAILER_SIZE - 2) return false;
    std::vector<std::uint8_t> trailer(content);
    trailer.resize(BASES_TRAILER_SIZE - 2, 0);
    trailer.push_back(BASES_TRAILER_MARKER);
    trailer.push_back(BASES_TRAILER_MARKER);
    trailer_ = std::move(trailer);
    return true;
}

std::vector<std::uint8_t> CBasesWriter::Build() const {
    std::vector<std::uint8_t> file(header_, header_ + sizeof(header_));
    const std::uint16_t records = recordCount_.value_or(signatures_);
    file[4] = static_cast<std::uint8_t>(records & 0xFF);
    file[5] = static_cast<std::uint8_t>(records >> 8);

    std::vector<std::uint8_t> stream(stream_);
    if (endTag_) stream.push_back(BASES_TAG_END_OF_BASES);
    std::uint8_t state = 0;
    ScrambleBytes(stream.data(), static_cast<DWORD>(stream.size()), SCRAMBLE_TO_STORED, state);
    file.insert(file.end(), stream.begin(), stream.end());

    file.push_back(0);  // the checksum, set below
    FixBasesChecksum(file);
    if (badChecksum_) file.back() = static_cast<std::uint8_t>(file.back() + 1);
    // The trailer goes after the checksum: FixBasesChecksum found no marker yet.
    if (trailer_) file.insert(file.end(), trailer_->begin(), trailer_->end());
    return file;
}

void FixBasesChecksum(std::vector<std::uint8_t>& file) {
    std::size_t dataSize = file.size();
    if (file.size() >= 2 && file[file.size() - 1] == BASES_TRAILER_MARKER &&
        file[file.size() - 2] == BASES_TRAILER_MARKER && file.size() >= BASES_TRAILER_SIZE + 1)
        dataSize -= BASES_TRAILER_SIZE;
    if (dataSize == 0) return;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < dataSize; ++i) sum = static_cast<std::uint8_t>(sum + file[i]);
    file[dataSize - 1] = sum;
}

namespace {

bool ParseNumber(const std::string& text, long min, long max, long* value) {
    if (text.empty()) return false;
    std::size_t used = 0;
    long parsed = 0;
    try {
        parsed = std::stol(text, &used, 0);
    } catch (...) {
        return false;
    }
    if (used != text.size() || parsed < min || parsed > max) return false;
    *value = parsed;
    return true;
}

bool ParseHex(const std::string& text, std::vector<std::uint8_t>* bytes) {
    if (text.empty() || text.size() % 2 != 0) return false;
    bytes->clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        long value = 0;
        const std::string pair = text.substr(i, 2);
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        value = std::stol(pair, nullptr, 16);
        bytes->push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

bool ParseDate(const std::string& text, CBasesWriter& writer) {
    int year = 0, month = 0, day = 0;
    char dash1 = 0, dash2 = 0, rest = 0;
    if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d%c", &year, &dash1, &month, &dash2, &day, &rest) != 5)
        return false;
    if (dash1 != '-' || dash2 != '-') return false;
    return writer.SetDate(year, month, day);
}

// One item; false with the reason in *why.
bool ParseItem(std::istringstream& words, const std::string& keyword, CBasesWriter& writer,
               std::string* why) {
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    std::vector<std::uint8_t> bytes;
    long value = 0;

    if (keyword == "date") {
        if (args.size() != 1 || !ParseDate(args[0], writer)) return *why = "expected date YYYY-MM-DD", false;
        return true;
    }
    if (keyword == "sig") {
        if (args.size() < 2) return *why = "expected sig NAME HEX [min=N] [max=N] [group=N]", false;
        BasesSignatureSpec spec;
        if (args[0] != "-") spec.name = args[0];
        if (args[1] != "-") {
            if (!ParseHex(args[1], &bytes)) return *why = "bad signature bytes", false;
            spec.bytes = bytes;
        }
        for (std::size_t i = 2; i < args.size(); ++i) {
            const auto eq = args[i].find('=');
            const std::string key = args[i].substr(0, eq);
            if (eq == std::string::npos) return *why = "bad option " + args[i], false;
            const bool isByte = key == "opt1" || key == "opt2";
            if (!ParseNumber(args[i].substr(eq + 1), 0, isByte ? 255 : 65535, &value))
                return *why = "bad value in " + args[i], false;
            if (key == "min") spec.minOffset = static_cast<std::uint16_t>(value);
            else if (key == "max") spec.maxOffset = static_cast<std::uint16_t>(value);
            else if (key == "group") spec.group = static_cast<std::uint16_t>(value);
            else if (key == "opt1") spec.option1 = static_cast<std::uint8_t>(value);
            else if (key == "opt2") spec.option2 = static_cast<std::uint8_t>(value);
            else return *why = "unknown option " + key, false;
        }
        if (!writer.AddSignature(spec)) return *why = "name (1..32) or signature (1..64 bytes) out of range", false;
        return true;
    }
    if (keyword == "type") {
        long type = 0, offset = 0;
        if (args.size() != 3 || !ParseNumber(args[0], 0, 255, &type) ||
            !ParseNumber(args[1], -128, 127, &offset) || !ParseHex(args[2], &bytes) ||
            !writer.AddFileType(static_cast<std::uint8_t>(type), static_cast<std::int8_t>(offset), bytes))
            return *why = "expected type TYPEBYTE OFFSET HEX (1..8 bytes)", false;
        return true;
    }
    if (keyword == "trailer") {
        if (args.size() > 1 || (args.size() == 1 && !ParseHex(args[0], &bytes)) || !writer.SetTrailer(bytes))
            return *why = "expected trailer [HEX] (at most 62 bytes)", false;
        return true;
    }
    if (keyword == "raw") {
        if (args.size() != 1 || !ParseHex(args[0], &bytes)) return *why = "expected raw HEX", false;
        writer.AddRaw(bytes);
        return true;
    }
    if (keyword == "records") {
        if (args.size() != 1 || !ParseNumber(args[0], 0, 65535, &value)) return *why = "expected records N", false;
        writer.SetRecordCount(static_cast<std::uint16_t>(value));
        return true;
    }
    if (keyword == "header") {
        long offset = 0;
        if (args.size() != 2 || !ParseNumber(args[0], 0, 15, &offset) || !ParseNumber(args[1], 0, 255, &value))
            return *why = "expected header OFFSET VALUE", false;
        writer.SetHeaderByte(static_cast<unsigned>(offset), static_cast<std::uint8_t>(value));
        return true;
    }
    if (keyword == "noend" || keyword == "badsum") {
        if (!args.empty()) return *why = keyword + " takes nothing", false;
        if (keyword == "noend") writer.SetEndTag(false);
        else writer.SetBadChecksum(true);
        return true;
    }
    *why = "unknown item " + keyword;
    return false;
}

}  // namespace

bool ParseBasesDescription(std::istream& in, CBasesWriter& writer, std::string* error) {
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword)) continue;
        std::string why;
        if (!ParseItem(words, keyword, writer, &why)) {
            if (error != nullptr) *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

std::string BasesHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

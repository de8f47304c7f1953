// A zlib inflate stream that ends itself: windowBits as inflateInit2 takes them (negative for
// raw deflate data without a zlib header).
#pragma once

#include <zlib.h>

class CInflateStream {
public:
    explicit CInflateStream(int windowBits) { ready_ = inflateInit2(&stream_, windowBits) == Z_OK; }
    ~CInflateStream() {
        if (ready_) inflateEnd(&stream_);
    }
    CInflateStream(const CInflateStream&) = delete;
    CInflateStream& operator=(const CInflateStream&) = delete;
    bool Ready() const { return ready_; }
    z_stream& Stream() { return stream_; }

private:
    z_stream stream_{};
    bool ready_ = false;
};

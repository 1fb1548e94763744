// Any bytes as the hzk16 font file, read through a real file descriptor as
// the program reads it: the renderer must never read or draw outside what
// it has, must move the pen by the same amount whatever the file holds, and
// must ink nothing but its own colour.
//
// The strings drawn are the input's own bytes (split at NUL bytes, so its
// high-bit pairs are looked up), and the pairs whose records lie around the
// file's end and at the corners of the table, 0x80..0xA0 past it included.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "draw/text.hpp"
#include "screen/framebuffer.hpp"

using namespace pagerid;

namespace {

// The byte whose row (or column) is n, 0..127, by the renderer's formula.
std::uint8_t byte_for(unsigned n) {
    return static_cast<std::uint8_t>(n <= 94 ? 0xA1 + n : 0x80 + (n - 95));
}

// Where the pen must end: 8 for each single-byte character, 16m + z for
// each complete pair of high-bit bytes, whatever lies between them.
int expected_pen(int x, int z, int m, const std::string& s) {
    int pen = x;
    bool pending = false;
    for (unsigned char b : s) {
        if (b < 0x80) {
            pen += 8;
        } else if (pending) {
            pending = false;
            pen += 16 * m + z;
        } else {
            pending = true;
        }
    }
    return pen;
}

std::FILE* font_from(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("hzk16", MFD_CLOEXEC);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    std::FILE* f = fdopen(fd, "rb");
    if (!f) std::abort();
    return f;
}

// Every pixel is 0 or c. Kept out of the coverage map: it is the same
// 307,200 comparisons whatever the input.
__attribute__((no_sanitize("coverage"))) bool only_colour(const std::vector<std::uint8_t>& px, int c) {
    bool ok = true;
    for (std::uint8_t p : px) ok &= (p == 0) | (p == c);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* font = font_from(data, size);
    // Never cleared: ink only ever adds colour 15 to colour 0.
    static framebuffer fb;

    std::vector<std::string> texts;
    // The input itself, line by line.
    std::string cur;
    for (std::size_t i = 0; i < size && texts.size() < 64; ++i) {
        if (data[i] == 0) {
            texts.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(data[i]);
        }
    }
    texts.push_back(cur);
    // The records on either side of the file's end, and the table's corners.
    const std::size_t last = size / 32;
    std::string edge;
    for (std::size_t rec : {last - 1, last, last + 1, std::size_t(0), std::size_t(94 * 94 - 1),
                            std::size_t(127 * 94 + 127)}) {
        if (rec > 127 * 94 + 127) continue;
        const auto row = static_cast<unsigned>(rec / 94), col = static_cast<unsigned>(rec % 94);
        if (row > 127) continue;
        edge += static_cast<char>(byte_for(row));
        edge += static_cast<char>(byte_for(col));
    }
    edge += "\xA0\xA0\x80\x80\xFF\xFF\xA1";  // the largest offset, wrapped bytes, a lone half
    texts.push_back(edge);

    const int color = 15;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Lines march down the screen and off its right and bottom edges.
        const int x = static_cast<int>((i * 97) % 660) - 10;
        const int y = static_cast<int>((i * 37) % 500) - 10;
        const int m = 1 + static_cast<int>(i % 3);
        const int z = 2;
        const int pen = suchuhz16(fb, font, nullptr, x, y, z, m, color, texts[i].c_str());
        if (pen != expected_pen(x, z, m, texts[i])) {
            std::fprintf(stderr, "pen at %d, not %d, after text %zu\n", pen, expected_pen(x, z, m, texts[i]), i);
            std::abort();
        }
    }
    if (!only_colour(fb.snapshot().px, color)) {
        std::fprintf(stderr, "a colour other than %d on the screen\n", color);
        std::abort();
    }
    std::fclose(font);
    return 0;
}

#include "screen/png_image.hpp"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "screen/framebuffer.hpp"

namespace pagerid {

namespace {

// libpng reports errors by longjmp. The functions that call it below keep
// only plain locals, so the jump skips no destructor; the message comes
// back through this struct.
struct png_error_ctx {
    char msg[256];
};

void on_png_error(png_structp png, png_const_charp msg) {
    auto* ctx = static_cast<png_error_ctx*>(png_get_error_ptr(png));
    std::snprintf(ctx->msg, sizeof ctx->msg, "%s", msg);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

bool write_png_rows(std::FILE* f, const std::uint8_t* px, const png_color* pal, png_error_ctx* ctx) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, ctx, on_png_error, on_png_warning);
    if (!png) {
        std::snprintf(ctx->msg, sizeof ctx->msg, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(ctx->msg, sizeof ctx->msg, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, screen_w, screen_h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, pal, 16);
    png_write_info(png, info);
    for (int y = 0; y < screen_h; ++y) png_write_row(png, px + std::size_t(y) * screen_w);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Where the pixels go: the caller's objects, so that a jump leaves nothing
// half-built on this side.
struct read_target {
    std::vector<std::uint8_t>* px;
    int w, h;
    std::array<std::uint32_t, 16>* palette;
};

bool read_png_rows(std::FILE* f, read_target* t, png_error_ctx* ctx) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, ctx, on_png_error, on_png_warning);
    if (!png) {
        std::snprintf(ctx->msg, sizeof ctx->msg, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(ctx->msg, sizeof ctx->msg, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    if (type != PNG_COLOR_TYPE_PALETTE) {
        std::snprintf(ctx->msg, sizeof ctx->msg, "not a palette image");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_colorp pal = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &pal, &entries) & PNG_INFO_PLTE)
        for (int i = 0; i < entries && i < 16; ++i)
            (*t->palette)[std::size_t(i)] = std::uint32_t(pal[i].red) << 16 |
                                            std::uint32_t(pal[i].green) << 8 | pal[i].blue;
    if (depth < 8) png_set_packing(png);  // one byte per pixel whatever the depth
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    t->w = int(w);
    t->h = int(h);
    t->px->assign(std::size_t(w) * h, 0);
    std::uint8_t* rows = t->px->data();
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, rows + std::size_t(y) * w, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

screen_picture picture_of(const framebuffer& fb) {
    screen_picture pic;
    pic.px = fb.snapshot().px;
    for (int c = 0; c < 16; ++c) pic.rgb[std::size_t(c)] = fb.shown_rgb(c);
    return pic;
}

bool write_picture_png(std::FILE* f, const screen_picture& pic, std::string& err) {
    if (pic.px.size() != std::size_t(screen_w) * screen_h) {
        err = "no picture of the screen";
        return false;
    }
    png_color pal[16];
    for (int c = 0; c < 16; ++c) {
        const std::uint32_t rgb = pic.rgb[std::size_t(c)];
        pal[c] = {static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                  static_cast<png_byte>(rgb)};
    }
    png_error_ctx ctx{};
    bool ok = write_png_rows(f, pic.px.data(), pal, &ctx);
    if (ok && (std::fflush(f) != 0 || std::ferror(f))) {
        std::snprintf(ctx.msg, sizeof ctx.msg, "%s", std::strerror(errno));
        ok = false;
    }
    if (!ok) err = ctx.msg;
    return ok;
}

bool write_screenshot_png(const std::string& path, const framebuffer& fb, std::string& err) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        err = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = write_picture_png(f, picture_of(fb), err);
    if (std::fclose(f) != 0 && ok) {
        err = std::strerror(errno);
        ok = false;
    }
    if (!ok) err = "cannot write " + path + ": " + err;
    return ok;
}

bool read_indexed_png(const std::string& path, std::vector<std::uint8_t>& px, int& w, int& h,
                      std::array<std::uint32_t, 16>& palette, std::string& err) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        err = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    palette.fill(0);
    read_target t{&px, 0, 0, &palette};
    png_error_ctx ctx{};
    const bool ok = read_png_rows(f, &t, &ctx);
    std::fclose(f);
    if (!ok) {
        err = "cannot read " + path + ": " + ctx.msg;
        return false;
    }
    w = t.w;
    h = t.h;
    return true;
}

}  // namespace pagerid

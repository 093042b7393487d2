/*
 * Encodes pixels to JPEG and decodes JPEG streams in memory, turning libjpeg's fatal errors into
 * status values. The public functions check their arguments, pack them into a struct and call
 * encodeRaw or decodeRaw, which drive the codec; finish() then maps the result code to a
 * JpegStatus and hands out the message. A codec error goes through onError, which jumps back to
 * the setjmp of the running call, where the codec object is destroyed. Compressed bytes land in a
 * JpegBuffer that grows through the destination callbacks.
 */
#include "platform/zvp_jpeg.h"

// libjpeg's headers need FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/zvp_alloc.h"

namespace zvp {

JpegBuffer::~JpegBuffer()
{
    systemFree(data_);
}

// Allocates a new block, copies the first size_ bytes and only then frees the old one, so a failed
// allocation loses nothing. It never shrinks the buffer. Pointers taken from data() before a
// growing call are stale after it.
bool JpegBuffer::reserve(std::size_t bytes)
{
    if (bytes <= capacity_)
        return true;
    // Through the engine's system allocator, so that tests can make it fail.
    void* p = systemMalloc(bytes);
    if (!p)
        return false;
    if (size_ > 0)
        std::memcpy(p, data_, size_);
    systemFree(data_);
    data_ = static_cast<std::uint8_t*>(p);
    capacity_ = bytes;
    return true;
}

namespace {

// The codec's default error handler calls exit(): this one jumps back to the
// call that set it up. Functions that call setjmp hold plain data only, so the
// jump skips no destructor.
struct ErrorManager {
    // Must stay the first member: the codec keeps only a pointer to pub, and onError casts it back
    // to the whole ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool outOfMemory;
};

void onError(j_common_ptr cinfo)
{
    ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // The codec expects error_exit not to return. The message is formatted before the jump because
    // the setjmp branch destroys cinfo.
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr, int) {}  // warnings and traces stay quiet

void initErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    err.message[0] = '\0';
    err.outOfMemory = false;
}

// Destination that writes into a JpegBuffer and doubles it when full.
struct BufferDestination {
    // First member for the same reason as in ErrorManager: the callbacks cast cinfo->dest back to
    // BufferDestination.
    jpeg_destination_mgr pub;
    JpegBuffer* buffer;
    ErrorManager* errors;
};

void destInit(j_compress_ptr cinfo)
{
    BufferDestination* d = reinterpret_cast<BufferDestination*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer->data_;
    d->pub.free_in_buffer = d->buffer->capacity_;
}

boolean destGrow(j_compress_ptr cinfo)
{
    BufferDestination* d = reinterpret_cast<BufferDestination*>(cinfo->dest);
    JpegBuffer* b = d->buffer;
    const std::size_t used = b->capacity_;  // the codec only asks when the buffer is full
    // Doubling keeps the copies few: 8192 becomes 16384, then 32768, while a capacity of 100 goes
    // straight to 8192. If the doubling wraps around, next is not above used and the growth counts
    // as out of memory.
    const std::size_t next = used < 4096 ? 8192 : used * 2;
    b->size_ = used;  // reserve() keeps the first size_ bytes
    if (next <= used || !b->reserve(next)) {
        // Set before ERREXIT, which ends in the longjmp and does not come back; encodeRaw reads
        // the flag to return 2 instead of 1.
        d->errors->outOfMemory = true;
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    }
    // reserve() has moved the data, so the write position is rebuilt from the new data_. After
    // growing from 8192 to 16384, writing goes on at offset 8192 with 8192 bytes free.
    d->pub.next_output_byte = b->data_ + used;
    d->pub.free_in_buffer = b->capacity_ - used;
    return TRUE;
}

void destTerm(j_compress_ptr cinfo)
{
    BufferDestination* d = reinterpret_cast<BufferDestination*>(cinfo->dest);
    // The capacity may be far larger than the stream: with 8192 bytes of room and 3000 still free,
    // the stream is 5192 bytes long.
    d->buffer->size_ = d->buffer->capacity_ - d->pub.free_in_buffer;
}

struct EncodeArgs {
    const std::uint8_t* pixels;
    int step, width, height, channels;
    int quality;
    JpegColor color;
    JpegSampling sampling;
    JpegBuffer* out;
};

// Returns 0, 1 (codec error) or 2 (out of memory); the message in err.
int encodeRaw(const EncodeArgs& a, ErrorManager& err)
{
    jpeg_compress_struct cinfo;
    BufferDestination dest;
    initErrors(err);
    cinfo.err = &err.pub;
    // Yields 0 when called directly and 1 when onError jumps here. An allocation failure inside
    // the codec itself returns 1, as outOfMemory is set only for the output buffer.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return err.outOfMemory ? 2 : 1;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = destInit;
    dest.pub.empty_output_buffer = destGrow;
    dest.pub.term_destination = destTerm;
    dest.buffer = a.out;
    dest.errors = &err;
    // destInit offers the codec exactly this capacity, so it must not be zero when compression
    // starts. Room left by reserve() or an earlier encoding is used as it is.
    if (a.out->capacity_ == 0 && !a.out->reserve(8192)) {
        err.outOfMemory = true;
        ERREXIT(&cinfo, JERR_OUT_OF_MEMORY);
    }
    cinfo.dest = &dest.pub;

    cinfo.image_width = static_cast<JDIMENSION>(a.width);
    cinfo.image_height = static_cast<JDIMENSION>(a.height);
    cinfo.input_components = a.channels;
    cinfo.in_color_space = a.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Chooses its defaults from in_color_space, so the input fields have to be set first.
    jpeg_set_defaults(&cinfo);
    if (a.channels == 3) {
        jpeg_set_colorspace(&cinfo, a.color == JpegColor::RGB ? JCS_RGB : JCS_YCbCr);
        // S420 gives the first component 2x2 against 1x1, so the others keep one sample per four
        // pixels; S422 gives 2x1, one per two. This comes after jpeg_set_colorspace because that
        // call writes sampling factors of its own.
        const int h = a.sampling == JpegSampling::S444 ? 1 : 2;
        const int v = a.sampling == JpegSampling::S420 ? 2 : 1;
        cinfo.comp_info[0].h_samp_factor = h;
        cinfo.comp_info[0].v_samp_factor = v;
        for (int c = 1; c < 3; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    }
    // TRUE caps the quantiser steps at 255, which baseline JPEG needs at low qualities.
    jpeg_set_quality(&cinfo, a.quality < 1 ? 1 : (a.quality > 100 ? 100 : a.quality), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The codec's row type is not const, though compression only reads the samples. The offset
        // is formed in ptrdiff_t because row times step can pass the int range.
        JSAMPROW row = const_cast<JSAMPROW>(a.pixels + static_cast<std::ptrdiff_t>(cinfo.next_scanline) * a.step);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

struct DecodeArgs {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t* pixels;  // null: read the header only
    int step, width, height, channels;
    int* headerWidth;
    int* headerHeight;
    int* headerComponents;
};

// Returns 0 or 1, with the message in err. It has no code 2, since decoding writes to memory the
// caller already holds.
int decodeRaw(const DecodeArgs& a, ErrorManager& err)
{
    jpeg_decompress_struct cinfo;
    initErrors(err);
    cinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, a.data, static_cast<unsigned long>(a.size));
    jpeg_read_header(&cinfo, TRUE);
    // The three header pointers come as a set, so testing one covers them all.
    if (a.headerWidth) {
        *a.headerWidth = static_cast<int>(cinfo.image_width);
        *a.headerHeight = static_cast<int>(cinfo.image_height);
        *a.headerComponents = cinfo.num_components;
    }
    if (!a.pixels) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    // Checked before any row is decoded, so a stream of another size leaves the pixels untouched.
    // The codec reported no error here, so the message is written by hand for finish() to pass on.
    if (static_cast<int>(cinfo.image_width) != a.width || static_cast<int>(cinfo.image_height) != a.height) {
        std::snprintf(err.message, sizeof err.message, "JPEG holds %ux%u pixels, %dx%d expected",
                      cinfo.image_width, cinfo.image_height, a.width, a.height);
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    // Has to come after jpeg_read_header, which sets a default, and before jpeg_start_decompress,
    // which sets up the conversion.
    cinfo.out_color_space = a.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = a.pixels + static_cast<std::ptrdiff_t>(cinfo.output_scanline) * a.step;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

JpegStatus finish(int rc, const ErrorManager& err, std::string* error)
{
    if (rc != 0 && error)
        *error = err.message[0] ? err.message : "JPEG codec failure";
    return rc == 0 ? JpegStatus::Ok : (rc == 2 ? JpegStatus::NoMemory : JpegStatus::Failed);
}

bool badShape(int width, int height, int channels) {
    return width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION ||
           (channels != 1 && channels != 3);
}

}  // namespace

JpegStatus encodeJpeg(const std::uint8_t* pixels, int step, int width, int height, int channels,
                      const JpegSettings& settings, JpegBuffer& out, std::string* error)
{
    // Cleared before the argument check, so a rejected call also leaves size 0, and a growing
    // reserve() does not copy the previous stream.
    out.size_ = 0;
    if (!pixels || badShape(width, height, channels)) {
        if (error)
            *error = "JPEG encoding: bad image shape";
        return JpegStatus::Failed;
    }
    ErrorManager err;
    const EncodeArgs args{pixels, step, width, height, channels, settings.quality, settings.color,
                          settings.sampling, &out};
    const int rc = encodeRaw(args, err);
    // destGrow raises size_ to the bytes written so far, so a failure after it would otherwise
    // leave part of a stream on show.
    if (rc != 0)
        out.size_ = 0;
    return finish(rc, err, error);
}

JpegStatus readJpegHeader(const std::uint8_t* data, std::size_t size, int* width, int* height, int* components,
                          std::string* error)
{
    if (!data || size == 0) {
        if (error)
            *error = "empty JPEG stream";
        return JpegStatus::Failed;
    }
    int w = 0, h = 0, c = 0;
    ErrorManager err;
    // The null pixel pointer makes decodeRaw stop after the header, so the zeros for step and
    // shape are not read.
    const DecodeArgs args{data, size, nullptr, 0, 0, 0, 0, &w, &h, &c};
    const int rc = decodeRaw(args, err);
    if (rc == 0) {
        if (width) *width = w;
        if (height) *height = h;
        if (components) *components = c;
    }
    return finish(rc, err, error);
}

JpegStatus decodeJpeg(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels, int step, int width,
                      int height, int channels, std::string* error)
{
    ErrorManager err;
    if (!data || size == 0 || !pixels || badShape(width, height, channels)) {
        if (error)
            *error = "JPEG decoding: empty stream or bad image shape";
        return JpegStatus::Failed;
    }
    const DecodeArgs args{data, size, pixels, step, width, height, channels, nullptr, nullptr, nullptr};
    return finish(decodeRaw(args, err), err, error);
}

JpegStatus roundTripJpeg(std::uint8_t* pixels, int step, int width, int height, int channels,
                         const JpegSettings& settings, JpegBuffer& buffer, std::string* error)
{
    // Encoding has read every row before decoding writes the first, so one pixel array can serve
    // as both source and target.
    const JpegStatus st = encodeJpeg(pixels, step, width, height, channels, settings, buffer, error);
    if (st != JpegStatus::Ok)
        return st;
    return decodeJpeg(buffer.data(), buffer.size(), pixels, step, width, height, channels, error);
}

}  // namespace zvp

/*
 * Writes rendered frames to numbered PNG files or, through FFmpeg, to a video or GIF. OpenSink
 * picks the sink from the extension; each frame then goes through Write, and Finish must come
 * last. Both sinks write to temporary files and commit them only in Finish, so a job that stops
 * early puts nothing under its final name. VideoSink tries a list of encoders, turns each frame
 * into top-first RGBA, converts it for the encoder and passes the packets to the muxer. GIF frames
 * take a detour through GifPalette, which may hold them back.
 */
#include "tools/render/MediaOutput.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/render/GifPalette.h"
#include "tools/render/LibAv.h"
#include "tools/render/OutputPath.h"
#include "tools/render/RenderError.h"

namespace render {

OutputKind OutputKindOf(const std::string& path) {
    const std::string ext = ExtensionOf(path);
    if (ext == "png") return OutputKind::Png;
    if (ext == "mp4" || ext == "m4v") return OutputKind::Mp4;
    if (ext == "mov") return OutputKind::Mov;
    if (ext == "webm") return OutputKind::WebM;
    if (ext == "gif") return OutputKind::Gif;
    throw UsageError("output " + path + ": unknown kind \"" + (ext.empty() ? std::string("no extension") : "." + ext) +
                      "\" (use .mp4, .mov, .webm, .gif or .png)");
}

namespace {

// Position and width of the one %d / %0Nd in a file pattern; false when there is none.
bool FindPattern(const std::string& path, size_t& begin, size_t& end, int& width) {
    const size_t p = path.find('%');
    if (p == std::string::npos) return false;
    size_t i = p + 1;
    width = 0;
    while (i < path.size() && path[i] >= '0' && path[i] <= '9') width = width * 10 + (path[i++] - '0');
    // Refuses a second '%' as well as anything but digits before the 'd'. The limit of 12 keeps
    // the padded number inside the buffer of Numbered.
    if (i >= path.size() || path[i] != 'd' || path.find('%', i) != std::string::npos || width > 12)
        throw UsageError("output " + path + ": a picture pattern holds one %d or %0Nd (frames/%04d.png)");
    begin = p;
    end = i + 1;
    return true;
}

// Pads with zeros and never cuts: 42 at width 4 gives "0042", and 12345 stays whole.
std::string Numbered(int64_t number, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(number));
    return text;
}

// Releases the encoder and the file on every way out of WriteFastPng, so its members must be null
// once they have been released by hand.
struct PngWriteState {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteState() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

}  // namespace

std::string PngFrameName(const std::string& path, int64_t number, int64_t expectedFrames) {
    size_t begin = 0, end = 0;
    int width = 0;
    // A pattern is filled in even for a single picture.
    if (FindPattern(path, begin, end, width)) return path.substr(0, begin) + Numbered(number, width) + path.substr(end);
    if (expectedFrames == 1) return path;
    // Without a pattern the number goes before the extension: picture 3 of out.png becomes
    // out_0003.png.
    const size_t dot = path.find_last_of('.');
    return path.substr(0, dot) + "_" + Numbered(number, 4) + path.substr(dot);
}

// Expects width * 4 bytes of straight RGBA a row, top row first and without padding. Throws if the
// file cannot be opened, encoded or flushed to the end.
void WriteFastPng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rows) {
    PngWriteState s;
    s.file = std::fopen(path.c_str(), "wb");
    if (!s.file) throw RenderError("output " + path + ": cannot be written (" + std::strerror(errno) + ")");
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info) throw RenderError("out of memory");
    // libpng reports a failure by jumping back to this line, where it becomes an exception. `s` is
    // built before the jump point, so its destructor runs as usual.
    if (setjmp(png_jmpbuf(s.png))) throw RenderError("output " + path + ": cannot be written (PNG encoder failed)");
    png_init_io(s.png, s.file);
    // Speed over size: the pictures are intermediate footage.
    png_set_compression_level(s.png, Z_BEST_SPEED);
    // One fixed filter for all rows spares libpng from trying several on each row.
    png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(s.png, s.info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(s.png, s.info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(s.png, const_cast<png_bytep>(rows + static_cast<size_t>(y) * width * 4));
    png_write_end(s.png, nullptr);
    png_destroy_write_struct(&s.png, &s.info);
    s.png = nullptr;
    // Buffered data may fail to reach the disk only now, on a full disk for example, so both the
    // flush and the close are checked. The close is done here because the destructor would drop
    // its result.
    const bool flushed = std::fflush(s.file) == 0 && !std::ferror(s.file);
    const bool closed = std::fclose(s.file) == 0;
    s.file = nullptr;
    if (!flushed || !closed) throw RenderError("output " + path + ": cannot be written (" + std::strerror(errno) + ")");
}

namespace {

// Writes each picture to its own temporary file and keeps them all pending until Finish, which
// checks and commits them as a set.
class PngSink : public FrameSink {
public:
    explicit PngSink(const OutputSettings& s) : settings(s) {
        size_t b, e;
        int w;
        FindPattern(settings.path, b, e, w);  // validates a pattern
        // Only the first name is checked at this point, so that a clash shows before any
        // rendering. Finish checks them all.
        CheckOutputPath(PngFrameName(settings.path, 1, settings.expectedFrames), settings.overwrite);
        straight.resize(static_cast<size_t>(settings.width) * settings.height * 4);
    }

    void Write(const Image& frame) override {
        // Raised before the name is made, so pictures are numbered from 1.
        ++count;
        const std::string name = PngFrameName(settings.path, count, settings.expectedFrames);
        UnpremultiplyFlip(frame, straight.data());
        // Added to the list before writing, so the temporary file already has an owner if
        // WriteFastPng throws.
        pending.emplace_back(name);
        WriteFastPng(pending.back().TempPath(), settings.width, settings.height, straight.data());
    }

    void Finish() override {
        // A sequence that ended up longer than one picture takes numbered names.
        if (count != 1 && settings.expectedFrames == 1) {
            std::vector<PendingFile> renamed;
            for (int64_t i = 0; i < count; ++i) {
                // An expected count of -1 forces the numbered form, so out.png turns into
                // out_0001.png, out_0002.png and so on.
                PendingFile target(PngFrameName(settings.path, i + 1, -1));
                if (std::rename(pending[i].TempPath().c_str(), target.TempPath().c_str()) != 0)
                    throw RenderError("output " + target.FinalPath() + ": cannot be written");
                pending[i].Discard();
                renamed.push_back(std::move(target));
            }
            pending.swap(renamed);
        }
        // All names are checked before the first commit, so a throw from a check leaves none of
        // the pictures committed.
        for (const PendingFile& p : pending) CheckOutputPath(p.FinalPath(), settings.overwrite);
        for (PendingFile& p : pending) p.Commit(settings.overwrite);
    }

    std::string Describe() const override {
        if (pending.size() == 1) return "PNG " + pending.front().FinalPath();
        if (pending.empty()) return "PNG pictures";
        return "PNG pictures " + pending.front().FinalPath() + " .. " + pending.back().FinalPath();
    }

private:
    OutputSettings settings;
    std::vector<uint8_t> straight;
    std::vector<PendingFile> pending;
    int64_t count = 0;
};

// One encoder to try, with the pixel format it is fed and the wording for the summary. The alpha
// flag decides in VideoSink::Write whether a frame keeps its alpha or is laid over the background.
struct EncoderChoice {
    const char* name;
    AVPixelFormat format;
    bool alpha;     // straight alpha kept; else composited over the background
    const char* label;
};

// Encoders to try for a container, best first, with what the summary says.
std::vector<EncoderChoice> EncodersFor(OutputKind kind) {
    switch (kind) {
        case OutputKind::Mp4:
            return {{"libx264", AV_PIX_FMT_YUV420P, false, "H.264 (libx264)"},
                    {"mpeg4", AV_PIX_FMT_YUV420P, false, "MPEG-4 (mpeg4; libx264 is not available)"}};
        case OutputKind::Mov:
            return {{"prores_ks", AV_PIX_FMT_YUVA444P10LE, true, "ProRes 4444 with alpha (prores_ks)"},
                    {"qtrle", AV_PIX_FMT_ARGB, true, "QuickTime Animation with alpha (qtrle; prores_ks is not available)"},
                    {"png", AV_PIX_FMT_RGBA, true, "PNG in QuickTime with alpha (png; prores_ks is not available)"}};
        case OutputKind::WebM:
            return {{"libvpx-vp9", AV_PIX_FMT_YUVA420P, true, "VP9 with alpha (libvpx-vp9)"},
                    {"libvpx", AV_PIX_FMT_YUVA420P, true, "VP8 with alpha (libvpx; libvpx-vp9 is not available)"}};
        case OutputKind::Gif:
            return {{"gif", AV_PIX_FMT_PAL8, false, "GIF"}};
        case OutputKind::Png:
            break;
    }
    // Reached for PNG only, which OpenSink sends to PngSink.
    return {};
}

// Encodes frames into one container file. Open must succeed before Write, and Finish flushes the
// encoder and commits the file. Without Finish the destructor closes everything and the temporary
// file goes.
class VideoSink : public FrameSink {
public:
    VideoSink() = default;
    ~VideoSink() override;
    // Throws; the destructor releases whatever was made before the throw.
    void Open(const OutputSettings& s, OutputKind kind);
    void Write(const Image& frame) override;
    void Finish() override;
    std::string Describe() const override { return description; }

private:
    bool TryEncoder(const EncoderChoice& choice);
    // Encodes the frames the GIF palette filter has ready.
    void EncodeMapped();
    void Send(AVFrame* picture);
    void Drain();
    // Throws with the output path in front; FFmpeg's own text is added only for a negative code,
    // so callers without one pass 0.
    void Fail(const std::string& what, int code) const {
        throw RenderError("output " + settings.path + ": " + what + (code < 0 ? " (" + AvErrorText(code) + ")" : ""));
    }

    OutputSettings settings;
    OutputKind kind = OutputKind::Mp4;
    PendingFile file;
    AVFormatContext* muxer = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* converter = nullptr;
    std::unique_ptr<GifPalette> gifPalette;
    // A copy of the encoder choice that opened; for GIF its alpha flag is then set from the
    // settings.
    EncoderChoice chosen{};
    // The current frame as RGBA, top row first, with straight alpha or already composited.
    std::vector<uint8_t> rows;
    // Counts frames, which are also ticks, as the encoder's time base is one frame interval.
    int64_t nextPts = 0;
    bool headerWritten = false;
    std::string description;
};

// The order matters: the muxer must exist before TryEncoder reads its flags, the encoder must be
// open before the stream copies its parameters, and the header comes after both.
void VideoSink::Open(const OutputSettings& s, OutputKind k) {
    settings = s;
    kind = k;
    QuietLibAv();
    CheckOutputPath(settings.path, settings.overwrite);
    const std::vector<EncoderChoice> choices = EncodersFor(kind);
    // Both kinds store colour at half the width and height, so a side must divide by two. For
    // 1279x720 the message suggests 1280x720.
    const bool subsampled = kind == OutputKind::Mp4 || kind == OutputKind::WebM;
    if (subsampled && (settings.width % 2 || settings.height % 2))
        throw UsageError("output " + settings.path + ": " + std::to_string(settings.width) + "x" + std::to_string(settings.height) +
                          " has an odd side; MP4 and WebM need an even width and height (try -s " +
                          std::to_string(settings.width + settings.width % 2) + "x" +
                          std::to_string(settings.height + settings.height % 2) + ")");

    file = PendingFile(settings.path);
    // The container is guessed from the final path and passed on explicitly, so the temporary
    // file's name has no say in it.
    const AVOutputFormat* format = av_guess_format(nullptr, settings.path.c_str(), nullptr);
    if (!format) Fail("no container for this extension", 0);
    int r = avformat_alloc_output_context2(&muxer, format, nullptr, file.TempPath().c_str());
    if (r < 0 || !muxer) Fail("cannot set up the container", r);
    bool opened = false;
    for (const EncoderChoice& c : choices)
        if (TryEncoder(c)) {
            opened = true;
            break;
        }
    if (!opened) {
        std::string names;
        for (const EncoderChoice& c : choices) names += (names.empty() ? "" : ", ") + std::string(c.name);
        Fail("no usable encoder (tried " + names + ")", 0);
    }
    description = chosen.label;
    if (chosen.format == AV_PIX_FMT_PAL8) {
        // Decides how Write prepares the frame: transparent GIFs keep alpha for the palette step,
        // others are composited first.
        chosen.alpha = settings.gifTransparent;
        GifPaletteSettings g;
        g.width = static_cast<int>(settings.width);
        g.height = static_cast<int>(settings.height);
        g.timeBase = encoder->time_base;
        g.perFrame = settings.gifPalettePerFrame;
        g.dither = settings.gifDither;
        g.transparent = settings.gifTransparent;
        gifPalette = std::make_unique<GifPalette>(g);
        description += std::string(" (") + (g.perFrame ? "a palette per frame" : "one palette") +
                       (g.dither ? ", dithered" : ", not dithered") + (g.transparent ? ", transparent" : "") + ")";
    }

    stream = avformat_new_stream(muxer, nullptr);
    if (!stream) Fail("cannot add a video stream", 0);
    // Only a wish: writing the header may replace it with a time base the container prefers, which
    // is why Drain rescales.
    stream->time_base = encoder->time_base;
    stream->avg_frame_rate = encoder->framerate;
    if ((r = avcodec_parameters_from_context(stream->codecpar, encoder)) < 0) Fail("cannot describe the stream", r);
    // The colour and the alpha are stored apart, and players rely on this tag to look for the
    // alpha. MediaSource::Open tests the same tag when it picks a decoder.
    if (kind == OutputKind::WebM && chosen.alpha) av_dict_set(&stream->metadata, "alpha_mode", "1", 0);
    if (!(muxer->oformat->flags & AVFMT_NOFILE) && (r = avio_open(&muxer->pb, file.TempPath().c_str(), AVIO_FLAG_WRITE)) < 0)
        Fail("cannot be written", r);
    AVDictionary* muxOptions = nullptr;
    // Moves the index to the front of the file when the trailer is written, so playback can start
    // before the whole file has arrived.
    if (kind == OutputKind::Mp4) av_dict_set(&muxOptions, "movflags", "+faststart", 0);
    r = avformat_write_header(muxer, &muxOptions);
    av_dict_free(&muxOptions);
    if (r < 0) Fail("cannot write the header", r);
    headerWritten = true;

    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!frame || !packet) throw RenderError("out of memory");
    // A GIF's frames come from the palette filter with their own buffers.
    if (!gifPalette) {
        frame->format = encoder->pix_fmt;
        frame->width = encoder->width;
        frame->height = encoder->height;
        if ((r = av_frame_get_buffer(frame, 0)) < 0) Fail("cannot allocate a frame", r);
    }
    rows.resize(static_cast<size_t>(settings.width) * settings.height * 4);
}

// Opens one encoder and on success stores it in `encoder` and `chosen`. A missing encoder or one
// that refuses the settings returns false without a trace, so that Open can try the next.
bool VideoSink::TryEncoder(const EncoderChoice& c) {
    const AVCodec* codec = avcodec_find_encoder_by_name(c.name);
    if (!codec) return false;
    AVCodecContext* e = avcodec_alloc_context3(codec);
    if (!e) return false;
    // The rate becomes a fraction and its inverse the time base: 29.97 gives 2997/100, so one tick
    // lasts 100/2997 s.
    const AVRational rate = av_d2q(settings.rate, 100000);
    e->width = static_cast<int>(settings.width);
    e->height = static_cast<int>(settings.height);
    e->pix_fmt = c.format;
    e->framerate = rate;
    e->time_base = av_inv_q(rate);
    e->sample_aspect_ratio = AVRational{1, 1};
    e->thread_count = 2;
    // Only the YUV formats get BT.709 tags. Write tests the colour space set here to choose
    // matching conversion coefficients.
    if (c.format != AV_PIX_FMT_PAL8 && c.format != AV_PIX_FMT_RGBA && c.format != AV_PIX_FMT_ARGB) {
        e->colorspace = AVCOL_SPC_BT709;
        e->color_primaries = AVCOL_PRI_BT709;
        e->color_trc = AVCOL_TRC_BT709;
        e->color_range = AVCOL_RANGE_MPEG;
    }
    // Some containers keep codec headers once for the whole file and not in the packets, and the
    // encoder must know this before it is opened.
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    const std::string name = c.name;
    if (name == "libx264") {
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", std::to_string(settings.crf >= 0 ? settings.crf : 18).c_str(), 0);
    } else if (name == "mpeg4") {
        // This encoder does not use the crf setting; it runs at a fixed quantiser of 3, scaled to
        // FFmpeg's lambda units.
        e->flags |= AV_CODEC_FLAG_QSCALE;
        e->global_quality = FF_QP2LAMBDA * 3;
    } else if (name == "prores_ks") {
        av_dict_set(&options, "profile", "4444", 0);
        av_dict_set(&options, "vendor", "apl0", 0);
        av_dict_set(&options, "alpha_bits", "16", 0);
    } else if (name == "libvpx-vp9" || name == "libvpx") {
        // A negative crf means that none was given, and 30 is used here where libx264 uses 18; the
        // two scales are not comparable.
        av_dict_set(&options, "crf", std::to_string(settings.crf >= 0 ? settings.crf : 30).c_str(), 0);
        av_dict_set(&options, "b", "0", 0);
        av_dict_set(&options, "deadline", "good", 0);
        av_dict_set(&options, "cpu-used", "4", 0);
        // FFmpeg's libvpx encoders cannot combine alternate reference frames with transparency.
        av_dict_set(&options, "auto-alt-ref", "0", 0);
        if (name == "libvpx-vp9") av_dict_set(&options, "row-mt", "1", 0);
    }
    const int r = avcodec_open2(e, codec, &options);
    // Options the encoder did not take are still in the dictionary and are freed with it.
    av_dict_free(&options);
    if (r < 0) {
        avcodec_free_context(&e);
        return false;
    }
    encoder = e;
    chosen = c;
    return true;
}

// Members are destroyed after this body, so the output is closed before `file` cleans up. The
// stream belongs to the muxer and is freed with it.
VideoSink::~VideoSink() {
    sws_freeContext(converter);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
    if (muxer) {
        if (muxer->pb) avio_closep(&muxer->pb);
        avformat_free_context(muxer);
    }
    // file's destructor removes the temporary file unless it was committed.
}

// Brings the frame to top-first RGBA, then either hands it to the palette step or converts it for
// the encoder.
void VideoSink::Write(const Image& image) {
    if (chosen.alpha) UnpremultiplyFlip(image, rows.data());
    else CompositeFlip(image, settings.background, rows.data());
    if (gifPalette) {
        // One Push may make no frame ready, as when a single palette needs the whole clip, so
        // whatever is ready is collected separately.
        gifPalette->Push(rows.data(), nextPts++);
        EncodeMapped();
        return;
    }
    // The encoder may still hold the previous picture's buffer; this gives `frame` a fresh one in
    // that case, so the held picture is not overwritten.
    const int r = av_frame_make_writable(frame);
    if (r < 0) Fail("cannot prepare a frame", r);
    const int w = static_cast<int>(settings.width), h = static_cast<int>(settings.height);
    converter = sws_getCachedContext(converter, w, h, AV_PIX_FMT_RGBA, w, h, chosen.format,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    if (!converter) Fail("cannot convert pictures for the encoder", 0);
    // Full range RGB goes in and limited range BT.709 comes out, as the encoder was tagged.
    // Without this swscale would use its default coefficients and the colours would shift.
    if (encoder->colorspace == AVCOL_SPC_BT709)
        sws_setColorspaceDetails(converter, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                                 0, 1 << 16, 1 << 16);
    const uint8_t* src[4] = {rows.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {w * 4, 0, 0, 0};
    sws_scale(converter, src, srcStride, 0, h, frame->data, frame->linesize);
    frame->pts = nextPts++;
    Send(frame);
}

void VideoSink::EncodeMapped() {
    while (gifPalette->Pull(frame)) {
        Send(frame);
        // Each pulled frame brings its own buffers, so they are released before the next Pull.
        av_frame_unref(frame);
    }
}

void VideoSink::Send(AVFrame* picture) {
    // The pts counts from 0, so the message adds one to give the frame number.
    const int r = avcodec_send_frame(encoder, picture);
    if (r < 0) Fail("the encoder refused frame " + std::to_string(picture->pts + 1), r);
    // Emptying the encoder after each frame keeps it from refusing the next one because its output
    // is full.
    Drain();
}

void VideoSink::Drain() {
    while (true) {
        int r = avcodec_receive_packet(encoder, packet);
        // The first code means the encoder wants more frames, the second that it is fully flushed;
        // neither is a failure.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0) Fail("encoding failed", r);
        // Every frame lasts one frame interval; a container that is told 0
        // for the last one shortens its edit list and drops it.
        if (packet->duration <= 0) packet->duration = 1;
        // Converts from frame ticks to the container's unit: at 25 fps with a stream time base of
        // 1/12800, tick 3 becomes 1536. The duration is converted too, so it has to be set before
        // this.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, ready for the next
        // receive.
        r = av_interleaved_write_frame(muxer, packet);
        if (r < 0) Fail("cannot be written", r);
    }
}

// Flushes stage by stage in the direction of the data: palette step, encoder, muxer, file. Doing
// any of them earlier would lose frames still held by the stage before it.
void VideoSink::Finish() {
    if (gifPalette) {
        gifPalette->Close();
        EncodeMapped();
    }
    // A null frame starts the encoder's flush. It is sent directly because Send reads the
    // picture's pts for its message.
    int r = avcodec_send_frame(encoder, nullptr);
    if (r < 0 && r != AVERROR_EOF) Fail("cannot finish encoding", r);
    Drain();
    if ((r = av_write_trailer(muxer)) < 0) Fail("cannot finish the file", r);
    // Closing can reveal a late write error, so it is checked before the commit gives the file its
    // final name.
    if (muxer->pb && (r = avio_closep(&muxer->pb)) < 0) Fail("cannot be written", r);
    file.Commit(settings.overwrite);
}

}  // namespace

std::unique_ptr<FrameSink> OpenSink(const OutputSettings& settings) {
    // An unknown extension throws here, before any sink or file is made.
    const OutputKind kind = OutputKindOf(settings.path);
    if (kind == OutputKind::Png) return std::make_unique<PngSink>(settings);
    auto sink = std::make_unique<VideoSink>();
    sink->Open(settings, kind);
    return sink;
}

}  // namespace render

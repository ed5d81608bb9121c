/*
 * Supplies input frames on demand, either drawn by DrawPerformer or decoded through FFmpeg. For
 * media, Open decodes the first two frames to learn the size and whether there is more than one
 * picture. After that FrameAt moves a two-frame window forward: DecodeNext reads packets, Convert
 * makes each picture premultiplied RGBA, and FrameAt scales it if the output size differs. The
 * window only moves forward, so callers must ask for times in rising order. Damage in the first
 * frame throws; later damage is stored in `broken` and ends the material there.
 */
#include "tools/render/MediaInput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "tools/render/LibAv.h"
#include "tools/render/Performer.h"
#include "tools/render/RenderError.h"

namespace render {

namespace {

// Draws a picture for whatever time is asked, so it has no end and FrameAt always succeeds. The
// 1280x720 at 30 fps it reports is fixed; Configure changes only the size that is drawn.
class PerformerSource : public FrameSource {
public:
    std::string Describe() const override { return "built-in performer"; }
    uint32_t Width() const override { return 1280; }
    uint32_t Height() const override { return 720; }
    double FrameRate() const override { return 30; }
    double Duration() const override { return -1; }
    bool Still() const override { return false; }
    bool HasAlpha() const override { return true; }
    // The output rate is ignored, because a drawn picture needs no matching to a source frame.
    void Configure(uint32_t w, uint32_t h, double) override {
        width = w;
        height = h;
    }
    bool FrameAt(double seconds, Image& out) override {
        // A caller that passes the same image each time pays for the resize once.
        if (out.width != width || out.height != height) out.Resize(width, height);
        DrawPerformer(seconds, out);
        return true;
    }

private:
    uint32_t width = 1280, height = 720;
};

// One decoded picture and its time in seconds, counted from the first frame that had a timestamp.
// Convert has already keyed, premultiplied and flipped the image.
struct Decoded {
    double time = 0;
    Image image;  // at the source's size
};

// Decodes one video stream, holding the frame on show and the one after it. The raw FFmpeg
// pointers belong to this object and start null, so the destructor can run after an Open that
// stopped halfway.
class MediaSource : public FrameSource {
public:
    explicit MediaSource(const KeySpec& key) {
        if (key.active) chromaKey = std::make_unique<ChromaKey>(key);
    }
    ~MediaSource() override;
    // Throws; the destructor releases whatever was opened before the throw.
    void Open(const std::string& path, double inputRate);

    std::string Describe() const override { return description; }
    uint32_t Width() const override { return nativeWidth; }
    uint32_t Height() const override { return nativeHeight; }
    double FrameRate() const override { return still ? 0 : rate; }
    double Duration() const override { return still ? -1 : duration; }
    // `still` means that only one picture could be decoded. A path with '%' is a sequence pattern,
    // so it answers false even when it matched a single picture.
    bool Still() const override { return still && path.find('%') == std::string::npos; }
    bool HasAlpha() const override { return alpha || chromaKey != nullptr; }
    void Configure(uint32_t w, uint32_t h, double outputRate) override {
        outWidth = w;
        outHeight = h;
        // Half an output frame: at 30 fps a source frame may be up to 0.0167 s ahead of the moment
        // asked for and still be chosen.
        tolerance = outputRate > 0 ? 0.5 / outputRate : 1e-6;
    }
    bool FrameAt(double seconds, Image& out) override;
    std::string Broken() const override { return broken; }

private:
    bool DecodeNext(Decoded& into);
    // The next frame into `pending`; false at the end of the material, or
    // at a frame that cannot be decoded, which ends it early (kept in
    // `broken`): the frames before it are still good.
    bool DecodeAhead();
    void Convert(const AVFrame* f, Image& into);
    [[noreturn]] void Corrupt(int code) const;

    std::string path;
    std::string description;
    std::unique_ptr<ChromaKey> chromaKey;  // null without --key
    bool alpha = false;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* toRgba = nullptr;
    SwsContext* scaler = nullptr;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    // Subtracted from every timestamp, so material that starts at a nonzero time still begins at
    // 0.
    int64_t firstTimestamp = AV_NOPTS_VALUE;
    // Frames converted so far. It numbers frames in error messages and stands in for the clock
    // when the stream has no timestamps.
    int64_t decodedFrames = 0;
    // Set once the decoder has been told that no more packets will come.
    bool flushing = false;
    // Set when looking ahead fails and never cleared, so the decoder is not called again after the
    // end or after damage.
    bool ended = false;
    bool still = false;
    std::string broken;
    // Replaced in Open when the stream states a rate or a sequence is given one.
    double rate = 25;
    double duration = -1;
    // Zero until Open has decoded the first frame; Convert takes zero to mean that no size is
    // fixed yet.
    uint32_t nativeWidth = 0, nativeHeight = 0;
    // Zero until Configure is called; FrameAt then delivers the native size.
    uint32_t outWidth = 0, outHeight = 0;
    double tolerance = 1e-6;
    // Scratch for Convert, kept between frames to avoid an allocation for each one.
    std::vector<uint8_t> straight;
    // `current` is the picture on show and `pending` the next one, whose time tells FrameAt when
    // to move on.
    Decoded current, pending;
    bool pendingValid = false;
};

// Checks the path, opens the container and decoder, then decodes two frames. The size comes from
// the first; the second shows whether this is a moving picture. Any failure throws and leaves the
// cleanup to the destructor.
void MediaSource::Open(const std::string& p, double inputRate) {
    path = p;
    QuietLibAv();
    // A path with '%' is a pattern for numbered pictures and names no file itself, so these checks
    // would reject it wrongly.
    if (path.find('%') == std::string::npos) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) throw UsageError("input " + path + ": no such file");
            throw RenderError("input " + path + " cannot be read (" + std::strerror(errno) + ")");
        }
        if (S_ISDIR(info.st_mode)) throw UsageError("input " + path + " is a folder, not a video or image file");
        if (access(path.c_str(), R_OK) != 0)
            throw RenderError("input " + path + " cannot be read (" + std::strerror(errno) + ")");
    }

    AVDictionary* demuxOptions = nullptr;
    // Demuxers without a "framerate" option leave the entry in the dictionary, which is freed
    // below, so passing it for a video does no harm.
    if (inputRate > 0) av_dict_set(&demuxOptions, "framerate", std::to_string(inputRate).c_str(), 0);
    int r = avformat_open_input(&format, path.c_str(), nullptr, &demuxOptions);
    av_dict_free(&demuxOptions);
    if (r < 0) {
        // FFmpeg frees the context itself when opening fails, so the destructor must find null
        // here.
        format = nullptr;
        if (r == AVERROR(ENOENT)) throw UsageError("input " + path + ": no such file");
        if (r == AVERROR_INVALIDDATA)
            throw RenderError("input " + path + " is not a video or image file (" + AvErrorText(r) + ")");
        throw RenderError("input " + path + " cannot be opened (" + AvErrorText(r) + ")");
    }
    if ((r = avformat_find_stream_info(format, nullptr)) < 0)
        throw RenderError("input " + path + " is not a video or image file (" + AvErrorText(r) + ")");
    streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (streamIndex < 0) throw RenderError("input " + path + " has no video stream");
    AVStream* stream = format->streams[streamIndex];
    const AVCodecParameters* par = stream->codecpar;
    // FFmpeg can open a plain text file as ANSI art, which would otherwise be rendered as video.
    if (par->codec_id == AV_CODEC_ID_ANSI || par->codec_id == AV_CODEC_ID_NONE)
        throw RenderError("input " + path + " is not a video or image file");

    // VP9 keeps its alpha in a side channel that only libvpx's decoder reads.
    const AVCodec* codec = nullptr;
    const AVDictionaryEntry* alphaMode = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
    if (par->codec_id == AV_CODEC_ID_VP9 && alphaMode && std::strcmp(alphaMode->value, "1") == 0)
        codec = avcodec_find_decoder_by_name("libvpx-vp9");
    else if (par->codec_id == AV_CODEC_ID_VP8 && alphaMode && std::strcmp(alphaMode->value, "1") == 0)
        codec = avcodec_find_decoder_by_name("libvpx");
    // Also reached when the libvpx decoder chosen above is not built in. The pictures then decode
    // without that alpha, and `alpha` below follows the format actually decoded.
    if (!codec) codec = avcodec_find_decoder(par->codec_id);
    if (!codec) throw RenderError("input " + path + ": no decoder for " + avcodec_get_name(par->codec_id));
    decoder = avcodec_alloc_context3(codec);
    if (!decoder || avcodec_parameters_to_context(decoder, par) < 0)
        throw RenderError("input " + path + ": cannot set up the " + codec->name + " decoder");
    // A damaged frame is an error here, not something to conceal.
    decoder->err_recognition |= AV_EF_EXPLODE | AV_EF_CRCCHECK;
    // Gives the decoder the unit of the packet timestamps, which it cannot know by itself.
    decoder->pkt_timebase = stream->time_base;
    if ((r = avcodec_open2(decoder, codec, nullptr)) < 0)
        throw RenderError("input " + path + ": cannot open the " + codec->name + " decoder (" + AvErrorText(r) + ")");
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame) throw RenderError("out of memory");
    timeBase = stream->time_base;

    // The average rate comes first, and r_frame_rate serves when it is unset. A rate of 30000/1001
    // becomes about 29.97.
    if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) rate = av_q2d(stream->avg_frame_rate);
    else if (stream->r_frame_rate.num > 0 && stream->r_frame_rate.den > 0) rate = av_q2d(stream->r_frame_rate);
    // Only the image sequence demuxer takes the caller's rate; a video keeps its own.
    if (inputRate > 0 && std::strcmp(format->iformat->name, "image2") == 0) rate = inputRate;
    // The container counts in AV_TIME_BASE units, so 2500000 is 2.5 s. The stream counts in its
    // own time base, so 64000 ticks of 1/12800 s are 5 s.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        duration = format->duration / static_cast<double>(AV_TIME_BASE);
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        duration = stream->duration * av_q2d(stream->time_base);

    // Called directly and not through DecodeAhead, so a damaged first frame throws out of Open.
    if (!DecodeNext(current)) throw RenderError("input " + path + " holds no video frames");
    nativeWidth = current.image.width;
    nativeHeight = current.image.height;
    pendingValid = DecodeAhead();
    if (!pendingValid) ended = true;
    // A clip whose second frame is damaged also has nothing pending, but `broken` is then set and
    // it does not count as a still.
    still = !pendingValid && broken.empty();

    // Read after decoding, since some decoders settle their pixel format only with the first
    // frame. Palette formats count as having alpha because their entries can be transparent.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(decoder->pix_fmt);
    alpha = desc && ((desc->flags & AV_PIX_FMT_FLAG_ALPHA) || (desc->flags & AV_PIX_FMT_FLAG_PAL));
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%g fps", rate);
    description = path + " (" + codec->name + ", " + std::to_string(nativeWidth) + "x" + std::to_string(nativeHeight) +
                  (still ? ", still" : std::string(", ") + rateText) + (alpha ? ", alpha" : "") + ")";
}

// FFmpeg's free functions accept null, so this works however far Open got. The stream belongs to
// the format context and goes with it.
MediaSource::~MediaSource() {
    sws_freeContext(toRgba);
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    if (format) avformat_close_input(&format);
}

// decodedFrames counts finished frames, so after 41 good ones the message names frame 42.
void MediaSource::Corrupt(int code) const {
    throw RenderError("input " + path + ": frame " + std::to_string(decodedFrames + 1) + " cannot be decoded (" +
                      AvErrorText(code) + ")");
}

bool MediaSource::DecodeAhead() {
    try {
        return DecodeNext(pending);
    } catch (const RenderError& e) {
        // This catches every RenderError, including Convert's refusal of a frame that changes
        // size.
        broken = e.what();
        return false;
    }
}

// Asks the decoder for a frame first and feeds it a packet only when it wants more, since one
// packet may give no frame or several. Returns false at the end of the material and throws on
// damage.
bool MediaSource::DecodeNext(Decoded& into) {
    while (true) {
        int r = avcodec_receive_frame(decoder, frame);
        if (r == 0) {
            if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) {
                // The frame is released before the throw, as `frame` is reused for the life of the
                // source.
                av_frame_unref(frame);
                Corrupt(AVERROR_INVALIDDATA);
            }
            int64_t ts = frame->best_effort_timestamp;
            if (ts == AV_NOPTS_VALUE) ts = frame->pts;
            if (ts != AV_NOPTS_VALUE && firstTimestamp == AV_NOPTS_VALUE) firstTimestamp = ts;
            // With a time base of 1/90000 and a first timestamp of 900, a timestamp of 4500 gives
            // 3600 / 90000 = 0.04 s. Without timestamps the frame count serves: at 25 fps, after
            // ten frames, the next is at 0.4 s.
            into.time = ts != AV_NOPTS_VALUE ? (ts - firstTimestamp) * av_q2d(timeBase) : decodedFrames / rate;
            Convert(frame, into.image);
            av_frame_unref(frame);
            ++decodedFrames;
            return true;
        }
        if (r == AVERROR_EOF) return false;
        if (r != AVERROR(EAGAIN)) Corrupt(r);
        if (flushing) return false;
        r = av_read_frame(format, packet);
        if (r == AVERROR_EOF) {
            // A null packet makes the decoder hand out the frames it still holds for reordering.
            // The loop goes on receiving until it reports the end.
            avcodec_send_packet(decoder, nullptr);
            flushing = true;
            continue;
        }
        if (r < 0) {
            // Before any frame has been decoded there is no frame to blame, so the message speaks
            // of the file.
            if (decodedFrames > 0) Corrupt(r);
            throw RenderError("input " + path + " cannot be read (" + AvErrorText(r) + ")");
        }
        // Packets of other streams, such as sound, are dropped here. Each packet read holds a
        // reference that must be released before the next read.
        if (packet->stream_index != streamIndex) {
            av_packet_unref(packet);
            continue;
        }
        r = avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        if (r < 0 && r != AVERROR(EAGAIN)) Corrupt(r);
    }
}

// Goes from the decoder's pixel format to straight RGBA, applies the key, then premultiplies and
// flips into the plugin's layout. The key must come before premultiplying, while the colours are
// still independent of alpha.
void MediaSource::Convert(const AVFrame* f, Image& into) {
    const int w = f->width, h = f->height;
    if (w <= 0 || h <= 0) Corrupt(AVERROR_INVALIDDATA);
    // The native size is reported once and fixed by the first frame, so a later change is refused.
    // During the first frame nativeWidth is 0 and the test is skipped.
    if (nativeWidth != 0 && (static_cast<uint32_t>(w) != nativeWidth || static_cast<uint32_t>(h) != nativeHeight))
        throw RenderError("input " + path + ": frame " + std::to_string(decodedFrames + 1) + " changes size to " +
                          std::to_string(w) + "x" + std::to_string(h));
    toRgba = sws_getCachedContext(toRgba, w, h, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_RGBA,
                                  SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!toRgba) throw RenderError("input " + path + ": cannot convert " +
                                   av_get_pix_fmt_name(static_cast<AVPixelFormat>(f->format)) + " pictures");
    // Only frames tagged BT.709 use its coefficients; all others, untagged ones included, use
    // swscale's default.
    const int colourspace = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int* table = sws_getCoefficients(colourspace);
    // JPEG range means the source uses full range; the RGBA side is always full range. The last
    // three arguments leave brightness, contrast and saturation unchanged, 1 << 16 being 1.0 in
    // fixed point.
    sws_setColorspaceDetails(toRgba, table, f->color_range == AVCOL_RANGE_JPEG, sws_getCoefficients(SWS_CS_DEFAULT),
                             1, 0, 1 << 16, 1 << 16);
    // The cast comes first so that the product is computed in size_t; 1920x1080 needs 8294400
    // bytes.
    straight.resize(static_cast<size_t>(w) * h * 4);
    uint8_t* dst[4] = {straight.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 4, 0, 0, 0};
    sws_scale(toRgba, f->data, f->linesize, 0, h, dst, dstStride);
    if (chromaKey) chromaKey->Apply(straight.data(), w, h);
    into.Resize(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    PremultiplyFlip(straight.data(), w * 4, into);
}

// Moves forward until the next frame lies too far ahead, then delivers the current one. With a 25
// fps source and 30 fps output the tolerance is 0.0167 s: at 0.0667 s the frame at 0.08 is taken,
// and at 0.1 s it stays, since 0.12 is above 0.1167.
bool MediaSource::FrameAt(double seconds, Image& out) {
    while (pendingValid && pending.time <= seconds + tolerance) {
        // Swapping hands the old picture's buffer to `pending`, where the next decode reuses it.
        // The old picture is lost, so an earlier time cannot be served again.
        std::swap(current, pending);
        pendingValid = !ended && DecodeAhead();
        if (!pendingValid) ended = true;
    }
    if (!still && !pendingValid) {
        const double frameLength = rate > 0 ? 1.0 / rate : 0.04;
        // The last frame shows for one frame length. At 25 fps in and out with the last frame at
        // 0.96 s, the limit is 0.98 s, so 0.96 is delivered and 1.0 ends the material. A still
        // skips this test and never ends.
        if (seconds > current.time + frameLength - tolerance) return false;
    }
    const uint32_t w = outWidth ? outWidth : nativeWidth, h = outHeight ? outHeight : nativeHeight;
    if (w == current.image.width && h == current.image.height) {
        // Copied and not moved, because the same frame may be asked for again.
        out = current.image;
        return true;
    }
    // Scaled after premultiplying, so colour does not bleed from transparent texels.
    scaler = sws_getCachedContext(scaler, static_cast<int>(current.image.width), static_cast<int>(current.image.height),
                                  AV_PIX_FMT_RGBA, static_cast<int>(w), static_cast<int>(h), AV_PIX_FMT_RGBA,
                                  SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!scaler) throw RenderError("input " + path + ": cannot scale to " + std::to_string(w) + "x" + std::to_string(h));
    out.Resize(w, h);
    const uint8_t* src[4] = {current.image.rgba.data(), nullptr, nullptr, nullptr};
    int srcStride[4] = {static_cast<int>(current.image.width * 4), 0, 0, 0};
    uint8_t* dst[4] = {out.rgba.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(w * 4), 0, 0, 0};
    sws_scale(scaler, src, srcStride, 0, static_cast<int>(current.image.height), dst, dstStride);
    // Bicubic overshoot may leave colour above alpha; a premultiplied texel cannot.
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        const uint8_t a = out.rgba[i + 3];
        for (int c = 0; c < 3; ++c)
            if (out.rgba[i + c] > a) out.rgba[i + c] = a;
    }
    return true;
}

}  // namespace

std::unique_ptr<FrameSource> OpenPerformer() { return std::make_unique<PerformerSource>(); }

// The object is fully built before Open runs, so a throw from Open destroys it and releases what
// FFmpeg had allocated.
std::unique_ptr<FrameSource> OpenMedia(const std::string& path, double inputRate, const KeySpec& key) {
    auto source = std::make_unique<MediaSource>(key);
    source->Open(path, inputRate);
    return source;
}

}  // namespace render

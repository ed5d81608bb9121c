/*
 * Gives render tests a way to run a program and collect its output, small file helpers, and video
 * clips made and decoded for checking. ClipFrame computes each source picture, and WriteProResClip
 * converts those pictures and sends them through an encoder and a muxer. DecodeVideo goes the
 * other way, from a file back to RGBA pictures that a test can compare. The green-screen clip is
 * made by the ffmpeg command through RunCommand instead. Failures come back as text or as an exit
 * code, not as exceptions thrown here.
 */
#include "RenderTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

extern char** environ;

namespace rendertest {

CommandResult RunTavlinRender(const std::vector<std::string>& args) { return RunCommand(TAVLIN_RENDER_PATH, args); }

CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
    CommandResult result;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order added, so descriptors 0, 1 and 2 are in place
    // before the program starts.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // The pointers are taken only once argv is complete, because a later insertion could move the
    // strings and leave them dangling.
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write ends. While it held one, the read below would never see
    // end of file and the loop would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    // posix_spawnp returns the error number itself, so strerror gets that value rather than errno.
    // exitCode keeps its initial -1 here.
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = "cannot start " + program + ": " + std::strerror(spawned);
        return result;
    }
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    // Both pipes are served in one loop because a child that fills one pipe blocks until it is
    // read. Reading all of stdout first could leave both processes waiting on each other.
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                // poll ignores entries with a negative descriptor, so a finished pipe drops out
                // while the other is still read.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit with 3 gives 3, and a death by SIGSEGV (11) gives 139.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return result;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Anything stat can reach counts, a directory included.
bool FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// A file that cannot be opened gives an empty string, the same result as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Picture ClipFrame(int n, int count, int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    // The centre goes from 0.3 to 0.7 of the width: at width 64 and count 5, frame 0 has it at
    // 19.2 and frame 4 at 44.8. The max keeps a one-frame clip from dividing by zero.
    const double cx = width * (0.3 + 0.4 * n / std::max(1, count - 1)), cy = height * 0.5, r = height * 0.38;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // Coverage falls from 1 to 0 over one pixel around the radius. A pixel centre exactly
            // on the edge gets 0.5, stored as 128.
            const double a = std::clamp(r - d + 0.5, 0.0, 1.0);
            uint8_t* px = p.rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
            // Colour is written for transparent pixels too and is not multiplied by alpha, so the
            // soft edge keeps its full colour.
            px[0] = static_cast<uint8_t>(60 + 190.0 * x / width);
            px[1] = static_cast<uint8_t>(200 - 150.0 * y / height);
            px[2] = 90;
            px[3] = static_cast<uint8_t>(std::lround(a * 255));
        }
    return p;
}

std::string WriteProResClip(const std::string& path, int count, int width, int height) {
    AVFormatContext* mux = nullptr;
    if (avformat_alloc_output_context2(&mux, nullptr, "mov", path.c_str()) < 0) return "no mov muxer";
    const AVCodec* codec = avcodec_find_encoder_by_name("prores_ks");
    if (!codec) return "no prores_ks encoder";
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = AV_PIX_FMT_YUVA444P10LE;
    enc->time_base = AVRational{1, 25};
    enc->framerate = AVRational{25, 1};
    // This has to be set before the encoder is opened, since that is when it decides where its
    // header data goes.
    if (mux->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "profile", "4444", 0);
    av_dict_set(&opts, "alpha_bits", "16", 0);
    const int opened = avcodec_open2(enc, codec, &opts);
    av_dict_free(&opts);
    std::string error;
    AVStream* st = avformat_new_stream(mux, nullptr);
    if (opened < 0) error = "cannot open prores_ks";
    if (error.empty()) {
        // Only a hint: avformat_write_header may pick another time base for the stream, which is
        // why drain rescales each packet.
        st->time_base = enc->time_base;
        st->avg_frame_rate = enc->framerate;
        avcodec_parameters_from_context(st->codecpar, enc);
        if (avio_open(&mux->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(mux, nullptr) < 0)
            error = "cannot write " + path;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUVA444P10LE,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    frame->format = enc->pix_fmt;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    auto drain = [&] {
        while (avcodec_receive_packet(enc, pkt) == 0) {
            pkt->duration = 1;  // else the container cuts the last frame
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            // The muxer takes over the packet's data and leaves pkt blank, so it can be received
            // into again without an unref.
            av_interleaved_write_frame(mux, pkt);
        }
    };
    for (int n = 0; n < count && error.empty(); ++n) {
        const Picture p = ClipFrame(n, count, width, height);
        // The encoder may still hold a reference to the previous picture's buffer. This gives the
        // frame a buffer of its own before sws_scale overwrites it.
        av_frame_make_writable(frame);
        const uint8_t* src[4] = {p.rgba.data(), nullptr, nullptr, nullptr};
        const int stride[4] = {width * 4, 0, 0, 0};
        sws_scale(sws, src, stride, 0, height, frame->data, frame->linesize);
        frame->pts = n;
        if (avcodec_send_frame(enc, frame) < 0) error = "encoding failed";
        drain();
    }
    if (error.empty()) {
        // A null frame tells the encoder that no more input comes. The packets it still holds must
        // be written before the trailer closes the file.
        avcodec_send_frame(enc, nullptr);
        drain();
        av_write_trailer(mux);
    }
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    // avformat_free_context does not close the output file, so that is done first. pb is null when
    // the file was never opened.
    if (mux->pb) avio_closep(&mux->pb);
    avformat_free_context(mux);
    return error;
}

DecodedVideo DecodeVideo(const std::string& path) {
    DecodedVideo v;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        v.error = "cannot open " + path;
        return v;
    }
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        v.error = "no video stream in " + path;
        avformat_close_input(&fmt);
        return v;
    }
    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    const AVCodec* codec = nullptr;
    // FFmpeg's built-in VP9 decoder drops the alpha plane, so libvpx is preferred. A build without
    // it falls back to the default decoder.
    if (par->codec_id == AV_CODEC_ID_VP9) codec = avcodec_find_decoder_by_name("libvpx-vp9");
    if (!codec) codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, par);
    if (avcodec_open2(dec, codec, nullptr) < 0) {
        v.error = "cannot open decoder";
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
        return v;
    }
    v.codec = codec->name;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    auto take = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
            // Set again for each frame, so the last decoded frame decides.
            v.hasAlpha = d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
            Picture p;
            p.width = frame->width;
            p.height = frame->height;
            p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
            // The converter is reused while size and format stay the same and rebuilt when either
            // changes in mid-stream.
            sws = sws_getCachedContext(sws, p.width, p.height, static_cast<AVPixelFormat>(frame->format), p.width,
                                       p.height, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
            uint8_t* dst[4] = {p.rgba.data(), nullptr, nullptr, nullptr};
            const int stride[4] = {p.width * 4, 0, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, p.height, dst, stride);
            v.frames.push_back(std::move(p));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        // Decoding goes on after a rejected packet, so error can be set while frames holds
        // pictures.
        if (pkt->stream_index == index && avcodec_send_packet(dec, pkt) < 0) v.error = "corrupt packet";
        av_packet_unref(pkt);
        take();
    }
    // The null packet flushes the decoder, which may hold back frames for reordering. Without it
    // the last pictures could be missing.
    avcodec_send_packet(dec, nullptr);
    take();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return v;
}

std::string WriteGreenScreenClip(const std::string& path) {
    char graph[256];
    // 0.4 s at 25 fps makes the 10 frames. The block's offsets and sizes are even, so its edges
    // fall between the 2x2 pixel groups that share chroma in yuv420p.
    std::snprintf(graph, sizeof graph,
                  "color=c=0x00FF00:s=64x36:r=25:d=0.4[bg];color=c=0xD08060:s=%dx%d:r=25:d=0.4[fg];"
                  "[bg][fg]overlay=%d:%d:shortest=1",
                  kGreenBlockWidth, kGreenBlockHeight, kGreenBlockLeft, kGreenBlockTop);
    const CommandResult r = RunCommand(
        "ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", graph, "-pix_fmt", "yuv420p", "-c:v", "libx264", path});
    // If ffmpeg could not be started, the code is -1 and r.err holds RunCommand's own message.
    return r.exitCode == 0 ? std::string() : "ffmpeg failed (" + std::to_string(r.exitCode) + "): " + r.err;
}

}  // namespace rendertest

// FFmpeg's libraries, loaded on first use: the loader and the functions the movie library calls, each
// forwarding to the library's own on its first call.
#include "platform/movie/av_loader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/dv_profile.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// By the major versions the headers were made for: the ABI the calls below were compiled against.
constexpr const char *kLibraryFiles[kPL_NumAvLibraries] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
};

// Ends the process without returning, so no caller ever gets a null handle or symbol back. It
// writes the reason to standard error and exits with status 127. A null `what` is printed as
// "unknown reason", because dlerror can return null when it has no error to report.
[[noreturn]] void LoadFailed(const char *what) {
  std::fprintf(stderr, "Brizel: cannot use FFmpeg: %s\n", what != nullptr ? what : "unknown reason");
  // std::_Exit does not flush stdio buffers, so the message is flushed here first; without this it
  // could be lost.
  std::fflush(stderr);
  // _Exit runs no atexit handlers and no destructors of static objects. The process ends at once,
  // even from inside the call_once in Handle.
  std::_Exit(127);
}

// Returns the dlopen handle of one library and opens it at most once for the whole process,
// whatever the thread. `library` must already be in range: it indexes both static arrays, and
// PL_AvSymbol checks it before calling. The returned handle is never null, because a failed open
// ends the process inside the call_once.
void *Handle(PL_AvLibrary library) {
  // There is one flag and one handle slot per library. Callers asking for the same library wait
  // until its first opening is done. Callers asking for different libraries do not wait on each
  // other.
  static std::once_flag once[kPL_NumAvLibraries];
  static void *handles[kPL_NumAvLibraries] = {};
  // The lambda captures `library` by value and runs only on the first call for that library. Later
  // calls, and calls made while it runs, return the stored handle.
  std::call_once(once[library], [library] {
    // The file name carries the major version the headers were made for, so only a library of that
    // ABI is opened. RTLD_LAZY binds the library's own functions on first use. RTLD_LOCAL keeps
    // its symbols out of the global lookup, so they are reached only through dlsym on this handle.
    handles[library] = dlopen(kLibraryFiles[library], RTLD_LAZY | RTLD_LOCAL);
    // LoadFailed does not return, so call_once never completes with a null handle stored. A later
    // call therefore cannot find a null in handles[library].
    if (handles[library] == nullptr) LoadFailed(dlerror());
  });
  // Nothing here ever passes these handles to dlclose. They stay open for the life of the process,
  // which keeps every function pointer cached by the stubs valid.
  return handles[library];
}

}  // namespace

// Looks up `name` in one library, opening that library on first need through Handle. The result is
// never null: a bad library, a null name or a missing symbol ends the process. Each stub below
// calls this once and keeps the pointer, so the lookup cost is paid on the first call only.
void *PL_AvSymbol(PL_AvLibrary library, const char *name) {
  // The range is checked before Handle indexes its arrays with `library`. A bad request takes the
  // same fatal path as a missing library rather than returning null to a stub that would call
  // through it.
  if (library < 0 || library >= kPL_NumAvLibraries || name == nullptr) LoadFailed("no such library");
  // dlsym on a handle searches that library and the libraries it depends on, not the program's own
  // symbols. So it finds FFmpeg's function, not the stub of the same name defined further down.
  void *symbol = dlsym(Handle(library), name);
  // A null result counts as a missing symbol, and dlerror gives the reason that is printed.
  if (symbol == nullptr) LoadFailed(dlerror());
  return symbol;
}

// Reports the versions of the headers this was compiled against, not those of the libraries found
// at run time. The version macros become string literals that are joined at compile time. Calling
// this loads no library.
std::string PL_AvLibraryVersions() {
  // The string only names the versions; nothing compares them with what is actually loaded, and
  // nothing here checks them.
  return "libavcodec " AV_STRINGIFY(LIBAVCODEC_VERSION) ", libavformat " AV_STRINGIFY(LIBAVFORMAT_VERSION)
         ", libavutil " AV_STRINGIFY(LIBAVUTIL_VERSION) ", libswscale " AV_STRINGIFY(LIBSWSCALE_VERSION)
         ", libswresample " AV_STRINGIFY(LIBSWRESAMPLE_VERSION);
}

// Tells whether a library is already in the process without ever loading it. An out-of-range value
// gives false here, whereas PL_AvSymbol ends the process for it. This works both for a library
// opened through Handle and for one brought in as another FFmpeg library's dependency.
bool PL_AvLibraryLoaded(PL_AvLibrary library) {
  // The range is checked before kLibraryFiles is indexed with `library`.
  if (library < 0 || library >= kPL_NumAvLibraries) return false;
  // RTLD_NOLOAD only looks: loaded by us, or as another FFmpeg library's dependency.
  void *handle = dlopen(kLibraryFiles[library], RTLD_LAZY | RTLD_NOLOAD);
  // A successful RTLD_NOLOAD open adds a reference to the already loaded library. dlclose takes
  // that reference away again, so asking leaves the library's reference count as it was. The
  // handles kept by Handle are not touched.
  if (handle != nullptr) dlclose(handle);
  // The handle is only compared with null here; it is not used after dlclose.
  return handle != nullptr;
}

// Each function has the header's own signature, so a change of FFmpeg's declarations fails here at compile
// time; its library's function is looked up on the first call and kept.
#define PL_AV_STUB(library, ret, name, params, args)                                               \
  extern "C" ret name params {                                                                     \
    static const auto function = reinterpret_cast<decltype(&::name)>(PL_AvSymbol(library, #name)); \
    return function args;                                                                          \
  }

// libavutil
PL_AV_STUB(kPL_AvUtil, AVAudioFifo *, av_audio_fifo_alloc,
           (enum AVSampleFormat sample_fmt, int channels, int nb_samples), (sample_fmt, channels, nb_samples))
PL_AV_STUB(kPL_AvUtil, void, av_audio_fifo_free, (AVAudioFifo *af), (af))
PL_AV_STUB(kPL_AvUtil, int, av_audio_fifo_read, (AVAudioFifo *af, void **data, int nb_samples), (af, data, nb_samples))
PL_AV_STUB(kPL_AvUtil, int, av_audio_fifo_size, (AVAudioFifo *af), (af))
PL_AV_STUB(kPL_AvUtil, int, av_audio_fifo_write, (AVAudioFifo *af, void **data, int nb_samples),
           (af, data, nb_samples))
PL_AV_STUB(kPL_AvUtil, AVBufferRef *, av_buffer_create,
           (uint8_t *data, size_t size, void (*free)(void *opaque, uint8_t *data), void *opaque, int flags),
           (data, size, free, opaque, flags))
PL_AV_STUB(kPL_AvUtil, void, av_buffer_unref, (AVBufferRef **buf), (buf))
PL_AV_STUB(kPL_AvUtil, int, av_channel_layout_copy, (AVChannelLayout *dst, const AVChannelLayout *src), (dst, src))
PL_AV_STUB(kPL_AvUtil, void, av_channel_layout_default, (AVChannelLayout *ch_layout, int nb_channels),
           (ch_layout, nb_channels))
PL_AV_STUB(kPL_AvUtil, void, av_channel_layout_uninit, (AVChannelLayout *channel_layout), (channel_layout))
PL_AV_STUB(kPL_AvUtil, AVRational, av_d2q, (double d, int max), (d, max))
PL_AV_STUB(kPL_AvUtil, void, av_dict_free, (AVDictionary **m), (m))
PL_AV_STUB(kPL_AvUtil, int, av_dict_set, (AVDictionary **pm, const char *key, const char *value, int flags),
           (pm, key, value, flags))
PL_AV_STUB(kPL_AvUtil, AVFrame *, av_frame_alloc, (), ())
PL_AV_STUB(kPL_AvUtil, void, av_frame_free, (AVFrame **frame), (frame))
PL_AV_STUB(kPL_AvUtil, int, av_frame_get_buffer, (AVFrame *frame, int align), (frame, align))
PL_AV_STUB(kPL_AvUtil, int, av_frame_ref, (AVFrame *dst, const AVFrame *src), (dst, src))
PL_AV_STUB(kPL_AvUtil, void, av_frame_unref, (AVFrame *frame), (frame))
PL_AV_STUB(kPL_AvUtil, void, av_free, (void *ptr), (ptr))
PL_AV_STUB(kPL_AvUtil, void, av_freep, (void *ptr), (ptr))
PL_AV_STUB(kPL_AvUtil, int, av_get_bits_per_pixel, (const AVPixFmtDescriptor *pixdesc), (pixdesc))
PL_AV_STUB(kPL_AvUtil, enum AVSampleFormat, av_get_packed_sample_fmt, (enum AVSampleFormat sample_fmt), (sample_fmt))
PL_AV_STUB(kPL_AvUtil, int, av_image_alloc,
           (uint8_t *pointers[4], int linesizes[4], int w, int h, enum AVPixelFormat pix_fmt, int align),
           (pointers, linesizes, w, h, pix_fmt, align))
PL_AV_STUB(kPL_AvUtil, int, av_image_fill_black,
           (uint8_t *dst_data[4], const ptrdiff_t dst_linesize[4], enum AVPixelFormat pix_fmt, enum AVColorRange range,
            int width, int height),
           (dst_data, dst_linesize, pix_fmt, range, width, height))
PL_AV_STUB(kPL_AvUtil, void, av_image_fill_max_pixsteps,
           (int max_pixsteps[4], int max_pixstep_comps[4], const AVPixFmtDescriptor *pixdesc),
           (max_pixsteps, max_pixstep_comps, pixdesc))
PL_AV_STUB(kPL_AvUtil, int, av_log_get_level, (), ())
PL_AV_STUB(kPL_AvUtil, void, av_log_set_level, (int level), (level))
PL_AV_STUB(kPL_AvUtil, void *, av_malloc, (size_t size), (size))
PL_AV_STUB(kPL_AvUtil, void *, av_mallocz, (size_t size), (size))
PL_AV_STUB(kPL_AvUtil, AVRational, av_mul_q, (AVRational b, AVRational c), (b, c))
PL_AV_STUB(kPL_AvUtil, int, av_opt_set_int, (void *obj, const char *name, int64_t val, int search_flags),
           (obj, name, val, search_flags))
PL_AV_STUB(kPL_AvUtil, int, av_pix_fmt_count_planes, (enum AVPixelFormat pix_fmt), (pix_fmt))
PL_AV_STUB(kPL_AvUtil, const AVPixFmtDescriptor *, av_pix_fmt_desc_get, (enum AVPixelFormat pix_fmt), (pix_fmt))
PL_AV_STUB(kPL_AvUtil, int, av_reduce, (int *dst_num, int *dst_den, int64_t num, int64_t den, int64_t max),
           (dst_num, dst_den, num, den, max))
PL_AV_STUB(kPL_AvUtil, int64_t, av_rescale, (int64_t a, int64_t b, int64_t c), (a, b, c))
PL_AV_STUB(kPL_AvUtil, int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq))
PL_AV_STUB(kPL_AvUtil, int, av_sample_fmt_is_planar, (enum AVSampleFormat sample_fmt), (sample_fmt))
PL_AV_STUB(kPL_AvUtil, int, av_samples_alloc_array_and_samples,
           (uint8_t ***audio_data, int *linesize, int nb_channels, int nb_samples, enum AVSampleFormat sample_fmt,
            int align),
           (audio_data, linesize, nb_channels, nb_samples, sample_fmt, align))
PL_AV_STUB(kPL_AvUtil, int, av_samples_get_buffer_size,
           (int *linesize, int nb_channels, int nb_samples, enum AVSampleFormat sample_fmt, int align),
           (linesize, nb_channels, nb_samples, sample_fmt, align))
PL_AV_STUB(kPL_AvUtil, int, av_samples_set_silence,
           (uint8_t **audio_data, int offset, int nb_samples, int nb_channels, enum AVSampleFormat sample_fmt),
           (audio_data, offset, nb_samples, nb_channels, sample_fmt))
// libavcodec
PL_AV_STUB(kPL_AvCodec, int, av_get_audio_frame_duration2, (AVCodecParameters *par, int frame_bytes),
           (par, frame_bytes))
PL_AV_STUB(kPL_AvCodec, int, av_new_packet, (AVPacket *pkt, int size), (pkt, size))
PL_AV_STUB(kPL_AvCodec, AVPacket *, av_packet_alloc, (), ())
PL_AV_STUB(kPL_AvCodec, void, av_packet_free, (AVPacket **pkt), (pkt))
PL_AV_STUB(kPL_AvCodec, uint8_t *, av_packet_new_side_data,
           (AVPacket *pkt, enum AVPacketSideDataType type, size_t size), (pkt, type, size))
PL_AV_STUB(kPL_AvCodec, void, av_packet_rescale_ts, (AVPacket *pkt, AVRational tb_src, AVRational tb_dst),
           (pkt, tb_src, tb_dst))
PL_AV_STUB(kPL_AvCodec, void, av_packet_unref, (AVPacket *pkt), (pkt))
PL_AV_STUB(kPL_AvCodec, void, av_parser_close, (AVCodecParserContext *s), (s))
PL_AV_STUB(kPL_AvCodec, AVCodecParserContext *, av_parser_init, (int codec_id), (codec_id))
PL_AV_STUB(kPL_AvCodec, int, av_parser_parse2,
           (AVCodecParserContext *s, AVCodecContext *avctx, uint8_t **poutbuf, int *poutbuf_size, const uint8_t *buf,
            int buf_size, int64_t pts, int64_t dts, int64_t pos),
           (s, avctx, poutbuf, poutbuf_size, buf, buf_size, pts, dts, pos))
PL_AV_STUB(kPL_AvCodec, AVCodecContext *, avcodec_alloc_context3, (const AVCodec *codec), (codec))
PL_AV_STUB(kPL_AvCodec, const AVCodecDescriptor *, avcodec_descriptor_get, (enum AVCodecID id), (id))
PL_AV_STUB(kPL_AvCodec, const AVDVProfile *, av_dv_frame_profile,
           (const AVDVProfile *sys, const uint8_t *frame, unsigned buf_size), (sys, frame, buf_size))
PL_AV_STUB(kPL_AvCodec, const AVCodec *, avcodec_find_decoder, (enum AVCodecID id), (id))
PL_AV_STUB(kPL_AvCodec, const AVCodec *, avcodec_find_encoder, (enum AVCodecID id), (id))
PL_AV_STUB(kPL_AvCodec, const AVCodec *, avcodec_find_encoder_by_name, (const char *name), (name))
PL_AV_STUB(kPL_AvCodec, void, avcodec_flush_buffers, (AVCodecContext *avctx), (avctx))
PL_AV_STUB(kPL_AvCodec, void, avcodec_free_context, (AVCodecContext **avctx), (avctx))
PL_AV_STUB(kPL_AvCodec, int, avcodec_open2, (AVCodecContext *avctx, const AVCodec *codec, AVDictionary **options),
           (avctx, codec, options))
PL_AV_STUB(kPL_AvCodec, AVCodecParameters *, avcodec_parameters_alloc, (), ())
PL_AV_STUB(kPL_AvCodec, int, avcodec_parameters_copy, (AVCodecParameters *dst, const AVCodecParameters *src),
           (dst, src))
PL_AV_STUB(kPL_AvCodec, void, avcodec_parameters_free, (AVCodecParameters **par), (par))
PL_AV_STUB(kPL_AvCodec, int, avcodec_parameters_from_context, (AVCodecParameters *par, const AVCodecContext *codec),
           (par, codec))
PL_AV_STUB(kPL_AvCodec, int, avcodec_parameters_to_context, (AVCodecContext *codec, const AVCodecParameters *par),
           (codec, par))
PL_AV_STUB(kPL_AvCodec, int, avcodec_receive_frame, (AVCodecContext *avctx, AVFrame *frame), (avctx, frame))
PL_AV_STUB(kPL_AvCodec, int, avcodec_receive_packet, (AVCodecContext *avctx, AVPacket *avpkt), (avctx, avpkt))
PL_AV_STUB(kPL_AvCodec, int, avcodec_send_frame, (AVCodecContext *avctx, const AVFrame *frame), (avctx, frame))
PL_AV_STUB(kPL_AvCodec, int, avcodec_send_packet, (AVCodecContext *avctx, const AVPacket *avpkt), (avctx, avpkt))
// libavformat
PL_AV_STUB(kPL_AvFormat, enum AVCodecID, av_codec_get_id, (const struct AVCodecTag *const *tags, unsigned int tag),
           (tags, tag))
PL_AV_STUB(kPL_AvFormat, unsigned int, av_codec_get_tag, (const struct AVCodecTag *const *tags, enum AVCodecID id),
           (tags, id))
PL_AV_STUB(kPL_AvFormat, int, av_find_best_stream,
           (AVFormatContext *ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
            const AVCodec **decoder_ret, int flags),
           (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags))
PL_AV_STUB(kPL_AvFormat, const AVInputFormat *, av_find_input_format, (const char *short_name), (short_name))
PL_AV_STUB(kPL_AvFormat, int, av_interleaved_write_frame, (AVFormatContext *s, AVPacket *pkt), (s, pkt))
PL_AV_STUB(kPL_AvFormat, const AVInputFormat *, av_probe_input_format2,
           (const AVProbeData *pd, int is_opened, int *score_max), (pd, is_opened, score_max))
PL_AV_STUB(kPL_AvFormat, int, av_read_frame, (AVFormatContext *s, AVPacket *pkt), (s, pkt))
PL_AV_STUB(kPL_AvFormat, int, av_seek_frame, (AVFormatContext *s, int stream_index, int64_t timestamp, int flags),
           (s, stream_index, timestamp, flags))
PL_AV_STUB(kPL_AvFormat, int, av_write_trailer, (AVFormatContext *s), (s))
PL_AV_STUB(kPL_AvFormat, AVFormatContext *, avformat_alloc_context, (), ())
PL_AV_STUB(kPL_AvFormat, int, avformat_alloc_output_context2,
           (AVFormatContext **ctx, const AVOutputFormat *oformat, const char *format_name, const char *filename),
           (ctx, oformat, format_name, filename))
PL_AV_STUB(kPL_AvFormat, void, avformat_close_input, (AVFormatContext **s), (s))
PL_AV_STUB(kPL_AvFormat, int, avformat_find_stream_info, (AVFormatContext *ic, AVDictionary **options), (ic, options))
PL_AV_STUB(kPL_AvFormat, void, avformat_free_context, (AVFormatContext *s), (s))
PL_AV_STUB(kPL_AvFormat, const struct AVCodecTag *, avformat_get_mov_video_tags, (), ())
PL_AV_STUB(kPL_AvFormat, const struct AVCodecTag *, avformat_get_riff_audio_tags, (), ())
PL_AV_STUB(kPL_AvFormat, const struct AVCodecTag *, avformat_get_riff_video_tags, (), ())
PL_AV_STUB(kPL_AvFormat, int, avformat_index_get_entries_count, (const AVStream *st), (st))
PL_AV_STUB(kPL_AvFormat, const AVIndexEntry *, avformat_index_get_entry, (AVStream *st, int idx), (st, idx))
PL_AV_STUB(kPL_AvFormat, AVStream *, avformat_new_stream, (AVFormatContext *s, const AVCodec *c), (s, c))
PL_AV_STUB(kPL_AvFormat, int, avformat_open_input,
           (AVFormatContext **ps, const char *url, const AVInputFormat *fmt, AVDictionary **options),
           (ps, url, fmt, options))
PL_AV_STUB(kPL_AvFormat, int, avformat_write_header, (AVFormatContext *s, AVDictionary **options), (s, options))
PL_AV_STUB(kPL_AvFormat, AVIOContext *, avio_alloc_context,
           (unsigned char *buffer, int buffer_size, int write_flag, void *opaque,
            int (*read_packet)(void *opaque, uint8_t *buf, int buf_size),
            int (*write_packet)(void *opaque, uint8_t *buf, int buf_size),
            int64_t (*seek)(void *opaque, int64_t offset, int whence)),
           (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
PL_AV_STUB(kPL_AvFormat, int, avio_closep, (AVIOContext **s), (s))
PL_AV_STUB(kPL_AvFormat, void, avio_context_free, (AVIOContext **s), (s))
PL_AV_STUB(kPL_AvFormat, int, avio_open, (AVIOContext **s, const char *url, int flags), (s, url, flags))
// libswscale
PL_AV_STUB(kPL_SwScale, void, sws_freeContext, (struct SwsContext *swsContext), (swsContext))
PL_AV_STUB(kPL_SwScale, struct SwsContext *, sws_getCachedContext,
           (struct SwsContext *context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
            enum AVPixelFormat dstFormat, int flags, SwsFilter *srcFilter, SwsFilter *dstFilter, const double *param),
           (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
PL_AV_STUB(kPL_SwScale, const int *, sws_getCoefficients, (int colorspace), (colorspace))
PL_AV_STUB(kPL_SwScale, struct SwsContext *, sws_getContext,
           (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat,
            int flags, SwsFilter *srcFilter, SwsFilter *dstFilter, const double *param),
           (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
PL_AV_STUB(kPL_SwScale, int, sws_scale,
           (struct SwsContext *c, const uint8_t *const srcSlice[], const int srcStride[], int srcSliceY, int srcSliceH,
            uint8_t *const dst[], const int dstStride[]),
           (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))
PL_AV_STUB(kPL_SwScale, int, sws_setColorspaceDetails,
           (struct SwsContext *c, const int inv_table[4], int srcRange, const int table[4], int dstRange,
            int brightness, int contrast, int saturation),
           (c, inv_table, srcRange, table, dstRange, brightness, contrast, saturation))
// libswresample
PL_AV_STUB(kPL_SwResample, int, swr_alloc_set_opts2,
           (struct SwrContext **ps, AVChannelLayout *out_ch_layout, enum AVSampleFormat out_sample_fmt,
            int out_sample_rate, AVChannelLayout *in_ch_layout, enum AVSampleFormat in_sample_fmt, int in_sample_rate,
            int log_offset, void *log_ctx),
           (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, log_offset,
            log_ctx))
PL_AV_STUB(kPL_SwResample, int, swr_convert,
           (struct SwrContext *s, uint8_t **out, int out_count, const uint8_t **in, int in_count),
           (s, out, out_count, in, in_count))
PL_AV_STUB(kPL_SwResample, void, swr_free, (struct SwrContext **s), (s))
PL_AV_STUB(kPL_SwResample, int, swr_get_out_samples, (struct SwrContext *s, int in_samples), (s, in_samples))
PL_AV_STUB(kPL_SwResample, int, swr_init, (struct SwrContext *s), (s))

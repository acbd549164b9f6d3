#pragma once

// The recording benchmarks' floors, built from the libraries the recorder uses and nothing of ours: a shared-memory
// grab of the whole screen, and libx264 opened as the recorder opens it.

#include <xcb/shm.h>
#include <xcb/xcb.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstdint>
#include <cstdlib>

#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>

namespace BareRecording {

/// User and system CPU time of the process so far.
inline double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// A connection to the display with one shared-memory segment the size of its screen.
class ScreenGrab {
public:
    ScreenGrab()
        : c(xcb_connect(nullptr, nullptr))
        , root(xcb_setup_roots_iterator(xcb_get_setup(c)).data)
        , width(root->width_in_pixels)
        , height(root->height_in_pixels)
    {
        const int shmid = shmget(IPC_PRIVATE, size_t(width) * height * 4, IPC_CREAT | 0600);
        pixels = static_cast<uint8_t*>(shmat(shmid, nullptr, 0));
        seg = xcb_generate_id(c);
        std::free(xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(shmid), 0)));
        shmctl(shmid, IPC_RMID, nullptr);
    }
    ~ScreenGrab()
    {
        shmdt(pixels);
        xcb_disconnect(c);
    }
    ScreenGrab(const ScreenGrab&) = delete;
    ScreenGrab& operator=(const ScreenGrab&) = delete;

    /// The whole screen into `pixels`.
    void grab()
    {
        std::free(xcb_shm_get_image_reply(c,
            xcb_shm_get_image(c, root->root, 0, 0, uint16_t(width), uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                seg, 0),
            nullptr));
    }

    xcb_connection_t* c;
    const xcb_screen_t* root;
    int width;
    int height;
    uint8_t* pixels = nullptr;
    xcb_shm_seg_t seg = 0;
};

/// libx264 with the recorder's settings: veryfast, zerolatency, no B frames, constant quality 20, a 90 kHz clock;
/// `threads` 0 lets the encoder choose.
inline AVCodecContext* openEncoder(int width, int height, int frameRate, int threads)
{
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* encoder = avcodec_alloc_context3(x264);
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational { 1, 90000 };
    encoder->framerate = AVRational { frameRate, 1 };
    encoder->max_b_frames = 0;
    encoder->thread_count = threads;
    av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
    av_opt_set(encoder->priv_data, "tune", "zerolatency", 0);
    av_opt_set_double(encoder->priv_data, "crf", 20, 0);
    avcodec_open2(encoder, x264, nullptr);
    return encoder;
}

} // namespace BareRecording

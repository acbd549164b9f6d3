#pragma once

#include <cstdint>
#include <exception>
#include <string>

/// A request the GIF encoder refuses before it writes anything: sizes come from video files and pictures from
/// decoders, so none of them is trusted to fit. File system failures are `Files::FileError`s instead.
class GIFError : public std::exception {
public:
    enum Case {
        /// A width or height outside 1…65535, the most a GIF can describe.
        invalidSize,
        /// A frame rate of 0 or less.
        invalidFrameRate,
        /// A picture whose byte count is not width × height × 4.
        wrongPictureSize,
        /// A frame that does not fit the file: outside the screen, indices not matching its size, or a palette
        /// of no colours or more than 256.
        invalidFrame,
    };

    static GIFError makeInvalidSize(std::int64_t width, std::int64_t height);
    static GIFError makeInvalidFrameRate(int frameRate);
    static GIFError makeWrongPictureSize(std::int64_t expected, std::int64_t actual);
    static GIFError makeInvalidFrame(std::string reason);

    Case kind() const { return m_kind; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    GIFError(Case kind, std::string what);

    Case m_kind;
    std::string m_what;
};

#pragma once

#include "App/Trim/TrimPlayer.h"
#include "Platform/Audio/SoundPlayback.h"

#include <QImage>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QSlider;
class TrimBar;
class MovieFrameWorker;

/// The trim window's player over FFmpeg: pictures are decoded on a thread of its own and painted here. The sound of
/// every audio track, mixed, plays on the default output and paces the pictures; a video without sound (or when no
/// sound can be played) is paced by the steady clock. Its trim bar sits under the picture while a trim is chosen.
class MoviePlayerView final : public TrimPlayer {
    Q_OBJECT
public:
    /// Makes the output one playback's sound goes to; none: the video plays silent.
    using SoundOutputs = std::function<std::unique_ptr<Audio::SoundPlayback>()>;
    /// The session's sound server, in 48 kHz stereo, the stream named after the app.
    static SoundOutputs pulseAudio();

    explicit MoviePlayerView(const QString& path, QWidget* parent = nullptr, SoundOutputs sound = pulseAudio());
    ~MoviePlayerView() override;

    Status status() const override { return m_status; }
    bool canBeginTrimming() const override;
    void pause() override;
    void beginTrimming(std::function<void(bool ok)> completion) override;
    Media::MediaTime reverseEndTime() const override;
    Media::MediaTime forwardEndTime() const override;
    bool hasItem() const override { return m_hasItem; }
    void releaseItem() override;

    /// The trim bar, for tests that press its buttons and drag its handles.
    TrimBar* trimBar() const { return m_trimBar; }
    /// The time of the picture on screen, in microseconds.
    qint64 shownTime() const { return m_shownTime; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void opened(bool ok, qint64 duration);
    void showFrame(const QImage& image, qint64 time, int generation);
    void togglePlay();
    void requestPicture(qint64 time);
    void endTrimming(bool ok);
    void updateControls();
    QRect pictureRect() const;

    QThread m_thread;
    MovieFrameWorker* m_worker = nullptr;
    std::shared_ptr<std::atomic<int>> m_generation;
    Status m_status = Status::unknown;
    bool m_hasItem = true;
    bool m_playing = false;
    bool m_trimming = false;
    qint64 m_duration = 0;
    qint64 m_shownTime = 0;
    qint64 m_reverseEnd = -1;
    qint64 m_forwardEnd = -1;
    QImage m_picture;
    std::function<void(bool)> m_trimCompletion;
    QPushButton* m_play = nullptr;
    QSlider* m_position = nullptr;
    QLabel* m_time = nullptr;
    TrimBar* m_trimBar = nullptr;
};

/// Two handles over the length of a video (where the kept part starts and ends) with OK and Cancel.
class TrimBar final : public QWidget {
    Q_OBJECT
public:
    explicit TrimBar(QWidget* parent = nullptr);

    void setDuration(qint64 microseconds);
    void setHandles(qint64 start, qint64 end);
    qint64 start() const { return m_start; }
    qint64 end() const { return m_end; }
    /// Where on this widget a handle is drawn (for tests that drag it).
    QPoint handleCentre(bool startHandle) const;
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

Q_SIGNALS:
    /// A handle was moved to `time` (microseconds).
    void handleMoved(qint64 time);
    void finished(bool ok);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect track() const;
    int xOf(qint64 time) const;
    qint64 timeAt(int x) const;

    qint64 m_duration = 0;
    qint64 m_start = 0;
    qint64 m_end = 0;
    int m_dragging = -1;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

#pragma once

#include <QDateTime>
#include <QUrl>
#include <QWidget>

class HistoryPanelController;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
struct ClipboardEntry;

/// Our own preview of one file: an image decoded at the size shown, the start of a text file, else the file's
/// icon, name and size. Loaded again only when the URL changes.
class QuickLookView : public QWidget {
    Q_OBJECT
public:
    explicit QuickLookView(QWidget* parent = nullptr);

    void setUrl(const QUrl& url);
    const QUrl& url() const { return m_url; }
    /// How many times a file was loaded (tests see that the same URL is not reloaded).
    int loads() const { return m_loads; }

    /// The most of a text file shown.
    static constexpr qint64 textPreviewBytes = 64 * 1024;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void showImage();

    QUrl m_url;
    int m_loads = 0;
    QStackedWidget* m_stack;
    QLabel* m_image;
    QPlainTextEdit* m_text;
    QLabel* m_icon;
    QLabel* m_name;
    QString m_imagePath;
};

/// The content of the preview panel: the selected entry shown large (image, text, or its first file), and a line
/// of facts under it. Follows the controller's preview and selection.
class HistoryPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPreviewView(HistoryPanelController& controller, QWidget* parent = nullptr);

    /// The most characters of a text shown; a longer one is cut there and "…" added.
    static constexpr int maximumTextLength = 100'000;
    static QString previewText(const QString& text);
    /// Source app, relative time, for an image its pixel size, and for anything but files the largest
    /// representation's size, joined by " · ".
    static QString detailLine(const ClipboardEntry& entry, const QDateTime& now);

    /// What the content area shows now, for tests: "image", "text", "files", "missing" or "loading".
    QString shownContent() const;
    QPlainTextEdit* textView() const { return m_text; }
    QuickLookView* quickLook() const { return m_quickLook; }
    QLabel* fileNames() const { return m_names; }
    QLabel* detail() const { return m_detail; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void showImage();

    HistoryPanelController& m_controller;
    QStackedWidget* m_stack;
    QLabel* m_image;
    QPlainTextEdit* m_text;
    QWidget* m_files;
    QuickLookView* m_quickLook;
    QLabel* m_names;
    QLabel* m_missing;
    QWidget* m_loading;
    QWidget* m_divider;
    QWidget* m_detailBar;
    QLabel* m_detail;
    QImage m_decoded;
};

/*
 * Stands in for the editor, the document store, the pins and the trim window by appending each
 * request to a list, in call order. Nothing is opened, saved or shown. The coroutines never
 * suspend, and QCoro tasks start when called, so a request can be read as soon as the call
 * returns, awaited or not.
 */
#pragma once

// Recorders of the seams whose real side is not there yet: each remembers what it was asked, for tests to read.

#include "App/Common/TrimOpening.h"
#include "PinKit/Pinning.h"
#include "PostCaptureKit/PreviewContent.h"
#include "ZevizuZur/DocumentStoring.h"
#include "ZevizuZur/EditorOpening.h"

#include <QList>

#include <functional>

class RecordingEditors final : public EditorOpening {
public:
    void open(const EditorInput& input) override { m_opened.append(input); }
    QCoro::Task<> edit(PreviewContent capture) override
    {
        m_edited.append(capture);
        co_return;
    }
    const QList<EditorInput>& opened() const { return m_opened; }
    const QList<PreviewContent>& edited() const { return m_edited; }

private:
    QList<EditorInput> m_opened;
    QList<PreviewContent> m_edited;
};

class RecordingDocuments final : public DocumentStoring {
public:
    explicit RecordingDocuments(QString folder)
        : folder(std::move(folder))
    {
    }
    QString folder;
    QList<DocumentPackage::Original> originals;
    QList<QByteArray> written;
    bool fails = false;
    QCoro::Task<QUrl> save(AnnotationDocument, DocumentPackage::Original original, QUrl, QByteArray bytes) override
    {
        // Both lists grow before the failure below, so a refused save is recorded too and the same
        // index in each means the same call.
        originals.append(original);
        written.append(bytes);
        if (fails)
            throw DocumentLibraryError::linkFailed(5);
        co_return QUrl::fromLocalFile(folder + QStringLiteral("/doc"));
    }
};

class RecordingPins final : public Pinning {
public:
    struct Request {
        PinContent content;
        std::optional<QRectF> frame;
        std::optional<QPointF> point;
    };
    // What windowNumbers() answers, set by the test; pin() doesn't add to it.
    QSet<quint32> windows;
    QUuid pin(const PinContent& content, std::optional<QRectF> frame, std::optional<QPointF> point) override
    {
        m_requests.append({ content, frame, point });
        // A fresh id for each call, even for equal content. It isn't kept, so a test that needs it
        // must take it from the caller.
        return QUuid::createUuid();
    }
    QSet<quint32> windowNumbers() const override { return windows; }
    /// Every pin asked for so far, oldest first.
    const QList<Request>& requests() const { return m_requests; }

private:
    QList<Request> m_requests;
};

class RecordingTrims final : public TrimOpening {
public:
    QList<std::pair<QUrl, std::optional<quint32>>> opened;
    QCoro::Task<> open(QUrl video, std::optional<quint32> displayID) override
    {
        opened.append({ video, displayID });
        co_return;
    }
};

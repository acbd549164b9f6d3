// Qt Network behind the update check's network component.
#include "Platform/Session/UpdateNetworkComponent.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

using Session::UpdateFetch;

// The manager travels as void*, so the component's interface needs no Qt Network type. What is
// made here has to go back through deleteManager, which knows the real type to delete.
void* newManager()
{
    return new QNetworkAccessManager;
}

void deleteManager(void* manager)
{
    delete static_cast<QNetworkAccessManager*>(manager);
}

// Reports failures as text in the second field of the result; the first then stays empty.
QCoro::Task<UpdateFetch> fetch(
    void* manager, QUrl url, std::chrono::milliseconds timeout, bool (*allowed)(const QUrl&), qint64 maximumSize)
{
    QNetworkRequest request(url);
    // Each redirect is held until redirectAllowed is emitted, so `allowed` judges the target
    // before it is contacted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Measures time without transferred bytes, so a slow but steady download may take longer than
    // this in total.
    request.setTransferTimeout(int(timeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QPointer<QNetworkReply> reply = static_cast<QNetworkAccessManager*>(manager)->get(request);
    QString refusal;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, allowed, &refusal](const QUrl& target) {
        if (allowed(target)) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        refusal = QStringLiteral("refused a redirect to %1: not an https address").arg(target.toString());
        reply->abort();
    });
    // Nothing is read before the end, so bytesAvailable is the whole body so far. With a maximum
    // of 1000, a declared length of 5000 is refused at the headers; without a declared length, the
    // reply is aborted once more than 1000 bytes are buffered.
    auto checkSize = [reply, maximumSize, &refusal]() {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply->bytesAvailable() > maximumSize || (length.isValid() && length.toLongLong() > maximumSize)) {
            refusal = QStringLiteral("%1 is larger than %2 bytes").arg(reply->url().toString()).arg(maximumSize);
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, checkSize);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, checkSize);
    // A reply that is already finished will not emit the signal again, and waiting for it would
    // never end.
    if (!reply->isFinished()) {
        auto finishing = qCoro(reply.data(), &QNetworkReply::finished);
        co_await finishing;
    }
    reply->deleteLater();
    // Comes before the error checks because abort() also ends the reply as cancelled, which would
    // otherwise be reported as a timeout.
    if (!refusal.isEmpty())
        co_return UpdateFetch { {}, refusal };
    // The transfer timeout ends a silent server's reply as cancelled.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        co_return UpdateFetch { {},
            QStringLiteral("%1: no answer within %2 s").arg(url.toString()).arg(timeout.count() / 1000.0) };
    if (reply->error() != QNetworkReply::NoError)
        co_return UpdateFetch { {}, QStringLiteral("%1: %2").arg(url.toString(), reply->errorString()) };
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        co_return UpdateFetch { {}, QStringLiteral("%1 answered HTTP %2").arg(url.toString()).arg(status) };
    co_return UpdateFetch { reply->readAll(), {} };
}

const Session::UpdateNetworkComponent component { &newManager, &deleteManager, &fetch };

} // namespace

// C linkage keeps the symbol name unmangled, and default visibility exports it from a library
// built with hidden symbols. The table is static, so the caller must not free it.
extern "C" __attribute__((visibility("default"))) const Session::UpdateNetworkComponent*
vantorelleUpdateNetworkComponent()
{
    return &component;
}

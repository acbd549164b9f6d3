#pragma once

#include "Platform/Session/Updater.h"

#include <QHash>
#include <QUrl>

#include <variant>

namespace Session {

/// Answers what a test sets, per address; an address with nothing set fails as unreachable.
class FakeUpdateDownloader final : public UpdateDownloading {
public:
    void set(const QUrl& url, QByteArray bytes) { m_answers.insert(url, std::move(bytes)); }
    void fail(const QUrl& url, QString why) { m_answers.insert(url, std::move(why)); }
    QCoro::Task<QByteArray> download(QUrl url) override;
    const QList<QUrl>& requests() const { return m_requests; }

private:
    QHash<QUrl, std::variant<QByteArray, QString>> m_answers;
    QList<QUrl> m_requests;
};

} // namespace Session

/*
 * Holds the changing state of one card and reports each real change through a single signal
 * without arguments, on which PreviewCardView reads all the values again.
 */
#pragma once

#include <QObject>
#include <QString>

#include <optional>

/// What a card shows beyond its content: hover, whether it has a saved file, and a confirmation flash.
class PreviewCardModel final : public QObject {
    Q_OBJECT
public:
    explicit PreviewCardModel(bool isSaved, QObject* parent = nullptr)
        : QObject(parent)
        , m_isSaved(isSaved)
    {
    }

    bool isHovered() const { return m_isHovered; }
    bool isSaved() const { return m_isSaved; }
    const std::optional<QString>& flash() const { return m_flash; }

    void setHovered(bool value)
    {
        // Setting the same value again emits nothing, which spares the view a needless refresh.
        if (value == m_isHovered)
            return;
        m_isHovered = value;
        Q_EMIT changed();
    }
    void setSaved(bool value)
    {
        if (value == m_isSaved)
            return;
        m_isSaved = value;
        Q_EMIT changed();
    }
    void setFlash(std::optional<QString> value)
    {
        if (value == m_flash)
            return;
        m_flash = std::move(value);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    bool m_isHovered = false;
    bool m_isSaved = false;
    // None means no flash. An empty string is still a flash and covers the card.
    std::optional<QString> m_flash;
};

#pragma once

#include <QLabel>

/// The read-only folder row of the settings pages: the path on one line with the home folder as "~", cut in the
/// middle when the row is too narrow, selectable, and the full path as its tooltip.
class FolderPathLabel : public QLabel {
    Q_OBJECT
public:
    explicit FolderPathLabel(QWidget* parent = nullptr);

    /// Shows `path` abbreviated; the tooltip holds it whole.
    void setPath(const QString& path);
    /// The text before eliding ("~/Pictures/Vantorelle").
    const QString& shownPath() const { return m_shown; }

    /// The path as shown: the home folder as "~", on one line.
    static QString displayPath(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateText();
    QString m_shown;
};

#pragma once

#include <QScrollArea>

class QFormLayout;
class QLabel;
class QVBoxLayout;

/// The frame of every settings page: a scrolling column of grouped sections, each with an optional header,
/// labelled rows and an optional footer in the small secondary style.
class ZelvixSettingsForm : public QScrollArea {
    Q_OBJECT
public:
    class Section {
    public:
        /// A row with a label on the leading side (plain text) and `field` beside it.
        void addRow(const QString& label, QWidget* field);
        /// A row that spans the section's width.
        void addWidget(QWidget* widget);
        /// The footer below the section, wrapping to its full height; set once.
        QLabel* setFooter(const QString& text);
        QWidget* frame() const { return m_frame; }

    private:
        friend class ZelvixSettingsForm;
        QWidget* m_frame = nullptr;
        QFormLayout* m_rows = nullptr;
        QVBoxLayout* m_outer = nullptr;
    };

    explicit ZelvixSettingsForm(QWidget* parent = nullptr);
    ~ZelvixSettingsForm() override;

    /// Appends a section; an empty header gives none.
    Section& addSection(const QString& header = {});
    const QList<Section*>& sections() const { return m_sections; }

    /// A label in the callout font and the secondary style that wraps, shown as plain text.
    static QLabel* makeNote(const QString& text, QWidget* parent = nullptr);

private:
    QVBoxLayout* m_column = nullptr;
    QList<Section*> m_sections;
};

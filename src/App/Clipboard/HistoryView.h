#pragma once

#include "ClipboardKit/ClipboardHistory.h"

#include <QWidget>

class HistoryPanelController;
class HistoryList;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

/// The message shown in place of the list: a symbol, a title, a detail (hidden when empty) and an action button.
class HistoryMessage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryMessage(QWidget* parent = nullptr);
    void set(const QString& title, const QString& systemImage, const QString& detail, const QString& action);

    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    QPushButton* actionButton() const { return m_action; }

private:
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_detail;
    QPushButton* m_action;
    QString m_symbolName;
};

/// The header that moves the panel: a press starts the window manager's move.
class HistoryDragArea : public QWidget {
    Q_OBJECT
public:
    explicit HistoryDragArea(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

/// The content of the history panel: header, search field, filter, the list or a message, the footer with the
/// result count and the Preview and Paste buttons, and the notice shown when pasting into other windows can't work.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryView(HistoryPanelController& controller, QWidget* parent = nullptr);

    /// Makes the controller's panels hold this view and the preview view.
    static void install(HistoryPanelController& controller);

    /// What the content area shows.
    enum class Content { off, opening, unavailable, list, noResults, nothingCopied };
    /// The first row that holds: history off; opening; unavailable; results; entries but no results; nothing.
    static Content content(bool isEnabled, ClipboardHistory::Status::Case status, bool hasResults, bool hasEntries);

    Content shownContent() const { return m_content; }
    QLineEdit* searchField() const { return m_search; }
    HistoryList* list() const { return m_list; }
    HistoryMessage* message() const { return m_message; }
    QAbstractButton* filterButton(int index) const;
    QPushButton* previewButton() const { return m_previewButton; }
    QPushButton* mainButton() const { return m_mainButton; }
    QWidget* footer() const { return m_footer; }
    QWidget* notice() const { return m_notice; }
    /// The line saying that copies can't be saved to disk, shown while they can't.
    QLabel* writeNotice() const { return m_writeNotice; }
    QLabel* resultCount() const { return m_count; }
    QLabel* titleIcon() const { return m_titleIcon; }

private:
    void refresh();
    void messageAction();

    HistoryPanelController& m_controller;
    QLineEdit* m_search;
    QButtonGroup* m_filters;
    QStackedWidget* m_stack;
    HistoryList* m_list;
    HistoryMessage* m_message;
    QWidget* m_footer;
    QLabel* m_count;
    QLabel* m_titleIcon = nullptr;
    QPushButton* m_previewButton;
    QPushButton* m_mainButton;
    QWidget* m_noticeDivider;
    QWidget* m_notice;
    QLabel* m_writeNotice;
    Content m_content = Content::nothingCopied;
};

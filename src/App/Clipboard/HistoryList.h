#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUuid>

class HistoryPanelController;

/// The controller's results as a list model: one row per result, in order. Rows are only read as they are drawn.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit HistoryListModel(HistoryPanelController& controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    /// The row of an entry; -1 when it is not among the results.
    int rowOf(const QUuid& entryID) const;

private:
    HistoryPanelController& m_controller;
};

/// Draws one history row: the icon, the title, the detail line and, for the first nine, "Ctrl+N"; the selected
/// row on an accent background. Tells the history once per opening that a row came into view.
class HistoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit HistoryRowDelegate(HistoryPanelController& controller, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int rowHeight = 48;

    /// Forgets which rows were shown: the next opening tells the history again.
    void resetShown() { m_shown.clear(); }

private:
    HistoryPanelController& m_controller;
    mutable QSet<QUuid> m_shown;
};

/// The scrolling list of results. Follows keyboard selections (just enough to show the row) and scrolls to the top
/// when the search text changes; hovering selects, clicking chooses with the held modifiers.
class HistoryList : public QListView {
    Q_OBJECT
public:
    explicit HistoryList(HistoryPanelController& controller, QWidget* parent = nullptr);

    HistoryListModel& listModel() const { return *m_model; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    HistoryPanelController& m_controller;
    HistoryListModel* m_model;
    HistoryRowDelegate* m_delegate;
    QPersistentModelIndex m_pressed;
};

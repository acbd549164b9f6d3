#pragma once

#include <deque>
#include <functional>
#include <vector>

/// The editor's undo manager: a stack of steps, each a group of actions that put an earlier state back.
///
/// An action registered while a step is being undone goes to the redo stack, one registered while a step is
/// being redone goes to the undo stack, and one registered at any other time goes to the undo stack and clears the
/// redo stack. Nothing is grouped by itself: a step is the actions registered between `beginUndoGrouping` and
/// `endUndoGrouping` (or, outside a group, one registered action), and undoing it runs them last first.
/// At most `levelsOfUndo` steps are kept on each stack (0: no limit); older ones are dropped.
/// GUI thread only, like the model that owns it.
class SnapshotUndoStack {
public:
    using Action = std::function<void()>;

    /// The number of steps kept; setting it drops the oldest steps beyond it at once.
    int levelsOfUndo() const { return m_levels; }
    void setLevelsOfUndo(int levels);

    /// Opens a group; groups nest, and the outermost one makes the step.
    void beginUndoGrouping();
    /// Closes a group; the outermost close records the step when it holds an action.
    void endUndoGrouping();
    /// Adds one action to the open group, or records it as a step of its own outside a group.
    void registerUndo(Action action);

    bool canUndo() const { return !m_undo.empty() && m_groupDepth == 0; }
    bool canRedo() const { return !m_redo.empty() && m_groupDepth == 0; }
    bool isUndoing() const { return m_mode == Mode::undoing; }
    bool isRedoing() const { return m_mode == Mode::redoing; }
    /// The steps on each stack.
    int undoCount() const { return int(m_undo.size()); }
    int redoCount() const { return int(m_redo.size()); }

    /// Runs the newest undo step; whatever it registers becomes the newest redo step. Nothing without a step, in
    /// an open group, or while a step runs.
    void undo();
    /// Runs the newest redo step; whatever it registers becomes the newest undo step.
    void redo();
    void removeAllActions();

private:
    using Step = std::vector<Action>;
    enum class Mode { normal, undoing, redoing };

    void push(std::deque<Step>& stack, Step step);
    void run(std::deque<Step>& from, Mode mode);

    std::deque<Step> m_undo;
    std::deque<Step> m_redo;
    Step m_open;
    int m_groupDepth = 0;
    int m_levels = 0;
    Mode m_mode = Mode::normal;
};

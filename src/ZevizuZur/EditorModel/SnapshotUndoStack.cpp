/*
 * Keeps two stacks of steps and moves work between them. Registered actions gather in `m_open`
 * while a group is open or a step runs; otherwise each goes straight to the undo stack. `run`
 * takes the newest step, plays it backwards and files what was registered meanwhile on the
 * opposite stack.
 */
#include "ZevizuZur/EditorModel/SnapshotUndoStack.h"

#include <utility>

void SnapshotUndoStack::setLevelsOfUndo(int levels)
{
    m_levels = levels < 0 ? 0 : levels;
    if (m_levels == 0)
        return;
    while (int(m_undo.size()) > m_levels)
        m_undo.pop_front();
    while (int(m_redo.size()) > m_levels)
        m_redo.pop_front();
}

void SnapshotUndoStack::beginUndoGrouping()
{
    ++m_groupDepth;
}

void SnapshotUndoStack::endUndoGrouping()
{
    if (m_groupDepth == 0)
        return;
    if (--m_groupDepth > 0 || m_open.empty())
        return;
    Step step = std::move(m_open);
    m_open.clear();
    // A step made while a step runs is that step's counterpart; `run` files it.
    if (m_mode != Mode::normal) {
        // Put back so that several groups closed during one run end up in a single counterpart
        // step.
        m_open = std::move(step);
        return;
    }
    m_redo.clear();
    push(m_undo, std::move(step));
}

void SnapshotUndoStack::registerUndo(Action action)
{
    if (!action)
        return;
    if (m_groupDepth > 0 || m_mode != Mode::normal) {
        m_open.push_back(std::move(action));
        return;
    }
    m_redo.clear();
    push(m_undo, Step { std::move(action) });
}

void SnapshotUndoStack::undo()
{
    run(m_undo, Mode::undoing);
}

void SnapshotUndoStack::redo()
{
    run(m_redo, Mode::redoing);
}

void SnapshotUndoStack::removeAllActions()
{
    m_undo.clear();
    m_redo.clear();
    m_open.clear();
    m_groupDepth = 0;
}

void SnapshotUndoStack::push(std::deque<Step>& stack, Step step)
{
    stack.push_back(std::move(step));
    // With a limit of 200, the 201st step pushes out the oldest; a limit of 0 skips the trimming.
    if (m_levels > 0 && int(stack.size()) > m_levels)
        stack.pop_front();
}

void SnapshotUndoStack::run(std::deque<Step>& from, Mode mode)
{
    if (from.empty() || m_groupDepth > 0 || m_mode != Mode::normal)
        return;
    // Taken off the stack before it runs, so the step stays alive even if an action empties the
    // stacks.
    Step step = std::move(from.back());
    from.pop_back();
    m_mode = mode;
    m_open.clear();
    for (auto action = step.rbegin(); action != step.rend(); ++action)
        (*action)();
    m_mode = Mode::normal;
    Step counterpart = std::move(m_open);
    m_open.clear();
    // A group left open by an action would otherwise block every later undo and redo.
    m_groupDepth = 0;
    if (!counterpart.empty())
        push(mode == Mode::undoing ? m_redo : m_undo, std::move(counterpart));
}

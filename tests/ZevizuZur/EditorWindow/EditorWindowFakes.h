/*
 * Plays the app for an editor window. A test hands App::actions() and strings() to the controller,
 * sets the answers in App's members, and afterwards reads what was recorded in its lists. The
 * actions capture the App's address, so it must stay in place and outlive the controller and any
 * save still waiting on its clock.
 */
#pragma once

// The app's side of an editor window for tests: actions that record what they were given and answer as told,
// and the editor's words in English.

#include "Platform/Async/FakeClock.h"
#include "ZevizuZur/EditorStrings.h"
#include "ZevizuZur/EditorWindow/EditorInterface.h"

#include "Platform/Async/Clock.h"

#include <QList>

#include <chrono>
#include <optional>

class EditorWindowController;

namespace EditorWindowFakes {

// Tests find buttons and menu entries by these words, so changing one here means changing the
// tests that look for it.
inline EditorStrings strings()
{
    EditorStrings s;
    s.untitled = QStringLiteral("Capture");
    s.tool = QStringLiteral("Tool");
    // Two tools are named; the tools bar test expects a tool without a name to show as its plain
    // identifier, "line".
    s.tools = { { EditorTool::rectangle, QStringLiteral("Rectangle") }, { EditorTool::ellipse, QStringLiteral("Ellipse") } };
    s.color = QStringLiteral("Color");
    s.otherColor = QStringLiteral("Other…");
    s.lineWidth = QStringLiteral("Line Width");
    s.text = QStringLiteral("Text");
    s.textSize = QStringLiteral("Size");
    s.textBackground = QStringLiteral("Label");
    s.resetCrop = QStringLiteral("Reset Crop");
    s.doneCropping = QStringLiteral("Done");
    s.undo = QStringLiteral("Undo");
    s.redo = QStringLiteral("Redo");
    s.copy = QStringLiteral("Copy");
    s.copied = QStringLiteral("Copied");
    s.save = QStringLiteral("Save");
    s.saved = QStringLiteral("Saved");
    s.savePrompt = QStringLiteral("Save changes?");
    s.savePromptDetail = QStringLiteral("Unsaved changes are lost.");
    s.dontSave = QStringLiteral("Don't Save");
    s.cancel = QStringLiteral("Cancel");
    s.background.title = QStringLiteral("Background");
    s.background.points = [](qint64 n) { return QStringLiteral("%1 pt").arg(n); };
    s.background.percent = [](qint64 n) { return QStringLiteral("%1%").arg(n); };
    s.canvas.text = [](const QString& t) { return t; };
    s.canvas.counter = [](qint64 n) { return QString::number(n); };
    s.canvas.size = [](qint64 w, qint64 h) { return QStringLiteral("%1 × %2 px").arg(w).arg(h); };
    s.canvas.added = [](const QString& l) { return l; };
    s.canvas.deleted = [](const QString& l) { return l; };
    return s;
}

/// Records every call and answers as its members say. A save waits `saveTakes` on `clock` when set, so that a
/// test can act while it runs.
struct App {
    // The controller is given this same clock, so advancing it moves both a waiting save and the
    // flash's time.
    Async::FakeClock clock;
    bool copyAnswer = true;
    // Empty means that nothing was written.
    std::optional<EditorSaveResult> saveAnswer;
    std::optional<std::chrono::milliseconds> saveTakes;

    QList<EditorOutput> copies;
    QList<EditorOutput> saves;
    QList<EditorOutput> pins;
    QList<EditorCommand> failures;
    QList<EditorWindowController*> closed;

    // A static function with parameters, because a coroutine copies its parameters into its own
    // frame, whereas a lambda's captures stay in the lambda and could be gone when it resumes.
    static QCoro::Task<bool> copy(App* app, EditorOutput output)
    {
        app->copies.append(output);
        const bool answer = app->copyAnswer;
        co_return answer;
    }

    static QCoro::Task<std::optional<EditorSaveResult>> save(App* app, EditorOutput output)
    {
        // Recorded before the wait, so a test can see that the save has begun while it is still
        // pending.
        app->saves.append(output);
        // `saveAnswer` is read after this wait, so a test may still change it in the meantime.
        if (app->saveTakes) {
            auto waiting = app->clock.sleep(*app->saveTakes);
            co_await waiting;
        }
        // QCoro moves from what `co_return` names: the answer is copied first.
        std::optional<EditorSaveResult> answer = app->saveAnswer;
        co_return answer;
    }

    EditorActions actions()
    {
        EditorActions a;
        a.copy = [this](EditorOutput output) { return copy(this, std::move(output)); };
        a.save = [this](EditorOutput output) { return save(this, std::move(output)); };
        // The rectangle passed along with the picture is not recorded.
        a.pin = [this](EditorOutput output, QRectF) { pins.append(output); };
        a.closed = [this](EditorWindowController* controller) { closed.append(controller); };
        a.failed = [this](EditorCommand command) { failures.append(command); };
        return a;
    }
};

} // namespace EditorWindowFakes
